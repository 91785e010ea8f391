#include "bundle/nav_queue.hpp"

namespace tovra::bundle {

const json::Schema<NavB>& NavB::json_schema() {
  using json::field;
  using json::Need;
  static const json::Schema<NavB> s("NavB", json::UnknownKeys::Skip,
                                    {field<&NavB::phase>("phase", Need::Required),
                                     field<&NavB::step>("step", Need::Required),
                                     field<&NavB::max_step>("maxStep", Need::Required),
                                     field<&NavB::active_clip>("activeClip"),
                                     field<&NavB::clip_step>("clipStep", Need::Required)});
  return s;
}

const json::Schema<QueueViewB>& QueueViewB::json_schema() {
  using Q = QueueViewB;
  using json::field;
  static const json::Schema<Q> s("QueueViewB", json::UnknownKeys::Skip,
                                 {field<&Q::job_id>("jobId"), field<&Q::clip_id>("clipId"), field<&Q::state>("state"),
                                  field<&Q::progress_bp>("progressBp"), field<&Q::stage>("stage"),
                                  field<&Q::error_message>("errorMessage")});
  return s;
}

}  // namespace tovra::bundle
