// The one installation of what every paid AI call needs.
#pragma once

#include "credits/credits.hpp"
#include "db/control_db.hpp"

namespace tovra::ai_provider {

// Installs the control database and credits once; a second call keeps the first.
void install(db::SharedControl control, credits::SharedCredits credits);
db::SharedControl installed_control();
credits::SharedCredits installed_credits();

}  // namespace tovra::ai_provider
