#pragma once

// Every header but X11's that the framework's X11 window cases include. Those sources compile
// as one unity batch and each starts with this header, so all of these are parsed before the
// first X11 header defines its macros (None, Bool, Status...). A new X11 source starts with
// it too and adds its other headers here.
#include <gpu_test/command.hpp>
#include <gpu_test/xvfb.hpp>

#include <veda/host/app/app.hpp>
#include <veda/host/clipboard/client.hpp>
#include <veda/host/clipboard/native.hpp>
#include <veda/host/clipboard/secret.hpp>
#include <veda/el/drop.hpp>
#include <veda/el/handler_set.hpp>
#include <veda/el/handlers.hpp>
#include <veda/el/input.hpp>
#include <veda/el/rare.hpp>
#include <veda/el/text_spec.hpp>
#include <veda/el/tx.hpp>
#include <veda/el/input/cursor.hpp>
#include <veda/host/overlay/host.hpp>
#include <veda/playground/playground.hpp>
#include <veda/el/popup_menu.hpp>
#include <veda/el/quit.hpp>
#include <veda/testkit/painter.hpp>
#include <veda/testkit/test_app.hpp>
#include <veda/testkit/test_app_spec.hpp>
#include <veda/host/window/event_loop.hpp>
#include <veda/host/window/handle.hpp>
#include <veda/host/window/host/erased.hpp>
#include <veda/host/window/host/host.hpp>

#include <gtest/gtest.h>

#include <base/testing/golden.hpp>
#include <dudo_veru/text_edit.hpp>
#include <platform/pasteboard.hpp>
#include <platform/ui/x11_panel.hpp>

#include <SDL.h>

#include "window_events.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>
