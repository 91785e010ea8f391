#include "speech/convert.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <vector>

#include "json/codec.hpp"
#include "json/source.hpp"

namespace tovra::speech_convert {
namespace fs = std::filesystem;
namespace {

struct Tensor {
  std::string dtype;
  std::vector<std::uint64_t> shape;
  std::vector<std::uint64_t> data_offsets;
  static const json::Schema<Tensor>& json_schema() {
    static const json::Schema<Tensor> s("Tensor", json::UnknownKeys::Skip,
                                        {json::field<&Tensor::dtype>("dtype", json::Need::Required),
                                         json::field<&Tensor::shape>("shape", json::Need::Required),
                                         json::field<&Tensor::data_offsets>("data_offsets", json::Need::Required)});
    return s;
  }
};

AppError io_error(const fs::path& p) { return AppError::io(std::error_code(errno, std::generic_category()), p.string()); }

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

std::uint32_t le32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Reads exactly n bytes or fails.
bool read_exact(int fd, char* out, size_t n) {
  while (n > 0) {
    const ssize_t r = ::read(fd, out, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (r == 0) errno = EIO;
      return false;
    }
    out += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// An 8 KiB write buffer over a file descriptor.
class Writer {
 public:
  explicit Writer(int fd) : fd_(fd) {}
  bool put(const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
      if (used_ == buf_.size() && !flush()) return false;
      const size_t take = std::min(n, buf_.size() - used_);
      std::memcpy(buf_.data() + used_, p, take);
      used_ += take;
      p += take;
      n -= take;
    }
    return true;
  }
  bool put_i32(std::int64_t v) {
    const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    return put(&u, 4);
  }
  bool flush() {
    const char* p = buf_.data();
    size_t n = used_;
    while (n > 0) {
      const ssize_t w = ::write(fd_, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
    }
    used_ = 0;
    return true;
  }

 private:
  int fd_;
  std::array<char, 8192> buf_{};
  size_t used_ = 0;
};

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool keeps_f32(const std::string& name, size_t dims) {
  return dims < 2 || name == "encoder.positional_embedding" || name == "decoder.positional_embedding" ||
         name == "encoder.conv1.bias" || name == "encoder.conv2.bias";
}

}  // namespace

AppError bad() { return AppError::invalid("รูปแบบโมเดลไม่ตรงกับรุ่นที่รองรับ"); }

Result<std::string> rename(std::string_view name) {
  if (!name.starts_with("model.")) return fail(bad());
  std::string r(name.substr(6));
  const auto layers = r.find(".layers.");
  if (layers == std::string::npos) {
    r = replace_all(r, "encoder.layer_norm.", "encoder.ln_post.");
    r = replace_all(r, "decoder.layer_norm.", "decoder.ln.");
    r = replace_all(r, "embed_positions.weight", "positional_embedding");
    r = replace_all(r, "embed_tokens.weight", "token_embedding.weight");
    return r;
  }
  const std::string stack = r.substr(0, layers);
  const std::string rest = r.substr(layers + 8);
  const auto dot = rest.find('.');
  if (dot == std::string::npos) return fail(bad());
  const std::string number = rest.substr(0, dot);
  const std::string remainder = rest.substr(dot + 1);
  const auto last = remainder.rfind('.');
  if (last == std::string::npos) return fail(bad());
  static const std::map<std::string, std::string, std::less<>> kModules = {
      {"self_attn.k_proj", "attn.key"},
      {"self_attn.q_proj", "attn.query"},
      {"self_attn.v_proj", "attn.value"},
      {"self_attn.out_proj", "attn.out"},
      {"self_attn_layer_norm", "attn_ln"},
      {"encoder_attn.k_proj", "cross_attn.key"},
      {"encoder_attn.q_proj", "cross_attn.query"},
      {"encoder_attn.v_proj", "cross_attn.value"},
      {"encoder_attn.out_proj", "cross_attn.out"},
      {"encoder_attn_layer_norm", "cross_attn_ln"},
      {"fc1", "mlp.0"},
      {"fc2", "mlp.2"},
      {"final_layer_norm", "mlp_ln"},
  };
  auto it = kModules.find(remainder.substr(0, last));
  if (it == kModules.end()) return fail(bad());
  return stack + ".blocks." + number + "." + it->second + "." + remainder.substr(last + 1);
}

std::uint16_t f32_to_f16(std::uint32_t x) {
  const std::uint32_t sign = (x >> 16) & 0x8000u;
  const std::uint32_t exp = (x >> 23) & 0xffu;
  std::uint32_t mant = x & 0x7fffffu;
  if (exp == 0xff) return static_cast<std::uint16_t>(sign | 0x7c00u | (mant ? (0x200u | (mant >> 13)) : 0u));
  const int e = static_cast<int>(exp) - 127 + 15;
  if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7c00u);
  if (e <= 0) {
    if (e < -10) return static_cast<std::uint16_t>(sign);
    mant |= 0x800000u;
    const int shift = 14 - e;
    std::uint32_t half = mant >> shift;
    const std::uint32_t rem = mant & ((1u << shift) - 1u);
    const std::uint32_t mid = 1u << (shift - 1);
    if (rem > mid || (rem == mid && (half & 1u))) ++half;
    return static_cast<std::uint16_t>(sign | half);
  }
  std::uint32_t half = (static_cast<std::uint32_t>(e) << 10) | (mant >> 13);
  const std::uint32_t rem = mant & 0x1fffu;
  if (rem > 0x1000u || (rem == 0x1000u && (half & 1u))) ++half;  // a carry may reach infinity, as it should
  return static_cast<std::uint16_t>(sign | half);
}

std::uint32_t f16_to_f32(std::uint16_t h) {
  const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
  const std::uint32_t exp = (h >> 10) & 0x1fu;
  std::uint32_t mant = h & 0x3ffu;
  if (exp == 0) {
    if (mant == 0) return sign;
    std::uint32_t e = 127 - 15 + 1;
    while (!(mant & 0x400u)) {
      mant <<= 1;
      --e;
    }
    return sign | (e << 23) | ((mant & 0x3ffu) << 13);
  }
  if (exp == 31) return sign | 0x7f800000u | (mant << 13);
  return sign | ((exp - 15 + 127) << 23) | (mant << 13);
}

Result<void> check_head(std::string_view block) {
  auto wrong = [](const std::string& why) { return fail(AppError::invalid("whisper model head block: " + why)); };
  if (block.size() != kHeadBytes) return wrong("expected 611057 bytes, found " + std::to_string(block.size()));
  if (block.substr(0, 4) != "lmgg") return wrong("bad magic");
  size_t at = 102'968;
  if (le32(block.data() + at) != 50257) return wrong("expected 50257 vocabulary entries");
  at += 4;
  std::uint64_t token_bytes = 0;
  std::uint32_t last = 0;
  for (int i = 0; i < 50257; ++i) {
    if (at + 4 > block.size()) return wrong("vocabulary runs past the block");
    last = le32(block.data() + at);
    at += 4 + last;
    token_bytes += last;
  }
  if (at != block.size() || token_bytes != kVocabTokenBytes || last != 0)
    return wrong("vocabulary holds " + std::to_string(token_bytes) + " token bytes");
  return {};
}

Result<std::string> load_head(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(AppError::io(std::make_error_code(std::errc::no_such_file_or_directory), file.string()));
  std::string block((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TRY(check_head(block));
  return block;
}

Result<void> convert(const fs::path& source, const fs::path& destination, std::string_view head) {
  Fd in;
  in.fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.fd < 0) return fail(io_error(source));
  char len_bytes[8];
  if (!read_exact(in.fd, len_bytes, 8)) return fail(io_error(source));
  std::uint64_t n = 0;
  std::memcpy(&n, len_bytes, 8);
  if (n > kMaxHeaderBytes) return fail(bad());
  std::string header_text(n, '\0');
  if (!read_exact(in.fd, header_text.data(), n)) return fail(io_error(source));
  auto header = json::parse(header_text);
  if (!header) return fail(header.error().to_app_error());
  if (!header->is_object()) return fail(AppError::json("invalid type: expected a map"));
  header->erase("__metadata__");
  const std::uint64_t data_start = 8 + n;

  Fd out;
  out.fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out.fd < 0) return fail(io_error(destination));
  Writer w(out.fd);
  if (!w.put(head.data(), head.size())) return fail(io_error(destination));

  std::vector<char> read_buf(64 * 1024);
  std::vector<char> conv_buf(128 * 1024);
  // nlohmann keeps object members in byte order of their names: the output order.
  for (const auto& [key, entry] : header->items()) {
    if (key == "proj_out.weight") continue;
    auto t = json::read_value<Tensor>(entry);
    if (!t) return fail(t.error());
    if (t->data_offsets.size() != 2) return fail(AppError::json("invalid length " + std::to_string(t->data_offsets.size()) + ", expected 2 elements"));
    const std::string name = TRY(rename(key));
    std::vector<std::uint64_t> dims;
    for (auto d : t->shape)
      if (d != 1) dims.push_back(d);
    const bool out_f32 = keeps_f32(name, dims.size());
    if (name == "encoder.conv1.bias" || name == "encoder.conv2.bias") dims.push_back(1);

    if (!w.put_i32(static_cast<std::int64_t>(dims.size())) || !w.put_i32(static_cast<std::int64_t>(name.size())) ||
        !w.put_i32(out_f32 ? 0 : 1))
      return fail(io_error(destination));
    for (auto it = dims.rbegin(); it != dims.rend(); ++it)
      if (!w.put_i32(static_cast<std::int64_t>(*it))) return fail(io_error(destination));
    if (!w.put(name.data(), name.size())) return fail(io_error(destination));

    std::uint64_t elem = 0;
    if (t->dtype == "F16") elem = 2;
    else if (t->dtype == "F32") elem = 4;
    else return fail(bad());
    std::uint64_t count = 1;
    for (auto d : dims)
      if (__builtin_mul_overflow(count, d, &count)) return fail(bad());
    std::uint64_t span = 0;
    if (__builtin_mul_overflow(count, elem, &span)) return fail(bad());
    const std::uint64_t begin = t->data_offsets[0], end = t->data_offsets[1];
    if (end < begin || end - begin != span) return fail(bad());

    if (::lseek(in.fd, static_cast<off_t>(data_start + begin), SEEK_SET) < 0) return fail(io_error(source));
    const bool copy = elem == 2 && !out_f32;
    std::uint64_t left = span;
    while (left > 0) {
      const size_t take = static_cast<size_t>(std::min<std::uint64_t>(left, read_buf.size()));
      if (!read_exact(in.fd, read_buf.data(), take)) return fail(io_error(source));
      left -= take;
      if (copy) {
        if (!w.put(read_buf.data(), take)) return fail(io_error(destination));
        continue;
      }
      size_t produced = 0;
      for (size_t i = 0; i < take; i += elem) {
        std::uint16_t h;
        if (elem == 4) h = f32_to_f16(le32(read_buf.data() + i));
        else std::memcpy(&h, read_buf.data() + i, 2);
        if (out_f32) {
          const std::uint32_t f = f16_to_f32(h);
          std::memcpy(conv_buf.data() + produced, &f, 4);
          produced += 4;
        } else {
          std::memcpy(conv_buf.data() + produced, &h, 2);
          produced += 2;
        }
      }
      if (!w.put(conv_buf.data(), produced)) return fail(io_error(destination));
    }
  }
  if (!w.flush() || ::fdatasync(out.fd) != 0) return fail(io_error(destination));
  return {};
}

}  // namespace tovra::speech_convert
