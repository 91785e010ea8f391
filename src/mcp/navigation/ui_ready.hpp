// Whether the page's navigation listener stands: set once by the page's
// `ui_ready` call, read before the application asks the window to show a page.
#pragma once

#include <atomic>

namespace tovra::mcp::navigation {

inline std::atomic<bool> UI_READY{false};

// Sets the flag for good; later calls change nothing.
inline void mark_ui_ready() { UI_READY.exchange(true); }

}  // namespace tovra::mcp::navigation
