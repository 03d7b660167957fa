#pragma once
// The agent program's entry.
namespace velloran_agent {

//   velloran [SCENARIO.json] [velloran://LINK ...]
int main(int argc, char** argv);

}  // namespace velloran_agent
