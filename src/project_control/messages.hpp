// The coded refusals of project control. Agents read the code at the start; the
// messages that only an agent must act on end in "No user action is needed".
#pragma once

namespace tovra::project_control::messages {

inline constexpr const char* kExpiredGrant =
    "PROJECT_CONTROL_REVOKED: this run/job has an expired grant; start a fresh run/job and continue. No user action "
    "is needed";
inline constexpr const char* kExpiredPermit =
    "PROJECT_CONTROL_REVOKED: expired run/job permission; start a fresh run/job and continue. No user action is "
    "needed";
inline constexpr const char* kRunOperationBusy =
    "PROJECT_CONTROL_BUSY: another AI operation is still running in this project; retry after it finishes. No user "
    "action is needed";
inline constexpr const char* kAnotherAiBusy =
    "PROJECT_CONTROL_BUSY: another AI is working in this project right now; retry after its current operation "
    "finishes. No user action is needed";
inline constexpr const char* kPendingWork = "PROJECT_CONTROL_BUSY: wait for current project work to finish";
inline constexpr const char* kRequired = "PROJECT_CONTROL_REQUIRED: acquire this project first";
inline constexpr const char* kAiControlled =
    "PROJECT_AI_CONTROLLED: AI controls this project; ask the AI in chat to make the change";
inline constexpr const char* kUiNotReady = "UI_NOT_READY: cannot acquire project without checking unsaved drafts";
inline constexpr const char* kProjectPresent = "PROJECT_PRESENT: this project's database still exists; open it instead";

}  // namespace tovra::project_control::messages
