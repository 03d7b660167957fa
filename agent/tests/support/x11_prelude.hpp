#pragma once

// Every header but X11's that the agent's X11 test sources include. Those sources compile as
// one unity batch and each starts with this header, so all of these are parsed before the
// first X11 header defines its macros (None, Bool, Status...). A new X11 source starts with
// it too and adds its other headers here. screen_golden.cpp, which the stage's tests compile
// without the agent, does not include it: it comes last in the batch, its headers all here.
#include <support/doc_fixture.hpp>
#include <support/screen.hpp>
#include <support/screen_golden.hpp>

#include <velloran_agent/host/app.hpp>
#include <velloran_agent/host/live_system.hpp>
#include <velloran_agent/onboarding/conflicts.hpp>
#include <velloran_agent/onboarding/system.hpp>
#include <velloran_agent/panes/general.hpp>
#include <velloran_agent/panes/shortcuts/recorder.hpp>
#include <velloran_agent/playground/playground.hpp>
#include <velloran_agent/ui.hpp>

#include <velloran/macos/taps.hpp>

#include <platform/defaults_suite.hpp>
#include <platform/main_queue.hpp>
#include <platform/ui/keys.hpp>

#include <base/testing/golden.hpp>
#include <veda/host/app/requests.hpp>
#include <veda/runtime/core.hpp>
#include <veda/host/window/event_loop.hpp>
#include <veda/host/window/handle.hpp>
#include <veda/host/window/host/host.hpp>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>
