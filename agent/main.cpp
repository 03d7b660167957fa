// The agent program.
#include <velloran_agent/main.hpp>

int main(int argc, char** argv) { return velloran_agent::main(argc, argv); }
