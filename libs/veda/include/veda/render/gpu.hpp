#pragma once
// The GPU side of a window, held by pointer until the renderer lands.
namespace veda_staging {
class Staging;
}

namespace veda::render {

class Gpu;       // the device and queue shared by every host of the process
class Renderer;  // draws one window's instance list
using veda_staging::Staging;  // upload buffers of a renderer

}  // namespace veda::render
