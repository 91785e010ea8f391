// Number texts: how the writer spells a float, and how a reader's message
// shows one.
#pragma once

#include <string>

namespace tovra::json {

// The writer's float text: the shortest digits that read back to the same
// double; plain notation with at least one digit after the point when the
// decimal exponent lies in -5..15 (1.0, 0.00001, 1000000000000000.0),
// otherwise d[.ddd]e±x (1e+16, 1e-6, 2.5e+20). -0.0 stays -0.0. A value that
// is not finite has no JSON text: the writer puts null there itself.
std::string float_text(double v);

// A float as reader messages show it: shortest digits, never an exponent,
// always with a point (1.2e3 shows as 1200.0).
std::string float_display(double v);

}  // namespace tovra::json
