#include "mcp/bug_report/redact.hpp"

#include <array>

namespace tovra::mcp::bug_report {
namespace {

constexpr std::string_view kMask = "[redacted]";

struct FormRule {
  std::string_view prefix;
  size_t min_run;
};

// In this order: each row works on the text the rows before it produced, so a
// key masked by its specific prefix is not masked again by a generic one.
constexpr std::array<FormRule, 12> kFormRules = {{
    {"Bearer ", 8},
    {"bearer ", 8},
    {"sk-or-v1-", 8},  // OpenRouter
    {"sk-ant-", 8},    // Anthropic
    {"sk-proj-", 8},   // OpenAI project keys
    {"sk-", 20},       // other secret keys
    {"AIza", 20},      // Google
    {"tovra_adm_", 8},
    {"TOVRA-", 4},
    {"api_key=", 8},
    {"key=", 20},
    {"token=", 16},
}};

bool key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string mask_known(std::string text, std::string_view secret) {
  std::string out;
  size_t from = 0;
  for (size_t at; (at = text.find(secret, from)) != std::string::npos; from = at + secret.size()) {
    out.append(text, from, at - from);
    out.append(kMask);
  }
  if (from == 0) return text;
  out.append(text, from, std::string::npos);
  return out;
}

std::string apply_rule(const std::string& text, const FormRule& rule) {
  std::string out;
  size_t from = 0;
  for (size_t at; (at = text.find(rule.prefix, from)) != std::string::npos;) {
    const size_t run_start = at + rule.prefix.size();
    size_t run_end = run_start;
    while (run_end < text.size() && key_char(text[run_end])) ++run_end;
    out.append(text, from, run_start - from);
    if (run_end - run_start >= rule.min_run) out.append(kMask);
    else out.append(text, run_start, run_end - run_start);
    from = run_end;
  }
  out.append(text, from, std::string::npos);
  return out;
}

size_t char_count(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

std::string redact(std::string_view text, const std::vector<std::string>& secrets) {
  std::string out(text);
  for (const auto& secret : secrets)
    if (char_count(secret) >= 8) out = mask_known(std::move(out), secret);
  for (const auto& rule : kFormRules) out = apply_rule(out, rule);
  return out;
}

}  // namespace tovra::mcp::bug_report
