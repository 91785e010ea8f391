#include "agent/log_tail.hpp"

#include <algorithm>
#include <fstream>
#include <vector>

#include "text/utf8.hpp"

namespace tovra::agent {

namespace {

constexpr std::streamoff kChunk = 64 * 1024;

}  // namespace

std::string log_tail(const std::filesystem::path& file, std::uint64_t max_lines) {
  if (max_lines == 0) return {};
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  if (size < 0) return {};
  // Read backwards until the tail holds the lines asked after its first line
  // break (the line before it may be cut) or the start of the file is reached.
  std::string tail;
  std::streamoff start = size;
  std::uint64_t breaks = 0;
  while (start > 0) {
    const std::streamoff take = std::min(kChunk, start);
    start -= take;
    std::string chunk(static_cast<size_t>(take), '\0');
    in.seekg(start);
    if (!in.read(chunk.data(), take)) return {};
    breaks += static_cast<std::uint64_t>(std::count(chunk.begin(), chunk.end(), '\n'));
    tail.insert(0, chunk);
    // A final line break ends the last line; it starts no line of its own.
    const std::uint64_t needed = max_lines + (tail.ends_with('\n') ? 1 : 0);
    if (breaks >= needed) break;
  }
  std::vector<std::string_view> lines;
  std::string_view rest(tail);
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  // A line cut by the first chunk read is not a whole line.
  if (start > 0 && !lines.empty()) lines.erase(lines.begin());
  const size_t from = lines.size() > max_lines ? lines.size() - static_cast<size_t>(max_lines) : 0;
  std::string out;
  for (size_t i = from; i < lines.size(); ++i) {
    if (i > from) out += '\n';
    out += lines[i];
  }
  return text::to_valid_utf8(out);
}

}  // namespace tovra::agent
