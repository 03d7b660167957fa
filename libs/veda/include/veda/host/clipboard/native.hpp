#pragma once
// The process's one clipboard worker, "veda-clipboard": it alone touches the system
// pasteboard, answering the windows' requests from its channel.
#include <veda/host/clipboard/client.hpp>
#include <base/clock.hpp>

#include <memory>

namespace veda::clipboard::native {

// The worker's request channel, started on first use; null while it cannot be started.
std::shared_ptr<base::Channel<Request>> requests();
bool started();
// Sends one request to the worker, starting it; a write the worker cannot take reports
// "no clipboard" to its slot and window.
void send(Request request);
// The worker thread's body.
void run_worker(std::shared_ptr<base::Channel<Request>> requests, const base::Clock& clock);
// Stops the worker at exit, waiting at most 250 ms for it; later calls return at once.
void shutdown();
// The clock the worker's holds run on; for tests, before the worker starts.
void set_clock(const base::Clock& clock);

}  // namespace veda::clipboard::native
