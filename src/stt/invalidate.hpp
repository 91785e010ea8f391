// Forgets what the speech route worked out about cloud speech, so the next
// question works it out again (after the payers are installed, a key is set...).
#pragma once

namespace tovra::stt {

void invalidate();

}  // namespace tovra::stt
