#include "app_update/backend.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app_update/https_get.hpp"
#include "ids.hpp"
#include "json/source.hpp"

namespace tovra::app_update {
namespace {

std::string describe_status(const HttpsReply& reply) { return reply.status_text; }

InstallError errno_error(int err, InstallError::Kind fallback, const std::string& what) {
  InstallError e;
  switch (err) {
    case EACCES:
    case EPERM: e.kind = InstallError::Kind::PermissionDenied; break;
    case ENOSPC:
    case EDQUOT: e.kind = InstallError::Kind::StorageFull; break;
    case EXDEV: e.kind = InstallError::Kind::CrossVolume; break;
    case EROFS: e.kind = InstallError::Kind::StagingFailed; break;
    default: e.kind = fallback; break;
  }
  e.text = what + ": " + std::strerror(err) + " (os error " + std::to_string(err) + ")";
  return e;
}

std::filesystem::path staging_path(const std::filesystem::path& install) {
  return install.parent_path() / ("." + install.filename().string() + ".update-" + ids::random_hex(6));
}

// Writes everything, retrying short writes and interruptions.
int write_all(int fd, const uint8_t* data, size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

std::expected<Backend, std::string> Backend::create(BackendConfig config) {
  if (config.endpoints.empty()) return std::unexpected(std::string("the updater has no endpoint configured"));
  for (const auto& url : config.endpoints)
    if (url_scheme(url) != "https") return std::unexpected(std::string(kInsecureEndpoint));
  if (config.public_key.empty()) return std::unexpected(std::string("the updater has no public key configured"));
  auto key = minisign::parse_public_key(config.public_key);
  if (!key) return std::unexpected(key.error().text());
  auto current = Version::parse(config.current_version);
  if (!current) return std::unexpected("the running version " + tovra::quoted(config.current_version) + " is not a semantic version");
  return Backend(std::move(config), *key, std::move(*current));
}

std::expected<std::optional<OfferedUpdate>, std::string> Backend::check() const {
  std::string last_error;
  for (const auto& url : config_.endpoints) {
    HttpsRequest req{url, "application/json", config_.timeout, config_.ca_file, nullptr, config_.cancel};
    auto reply = https_get(req);
    if (!reply) {
      last_error = reply.error();
      continue;
    }
    if (reply->status == 204) return std::nullopt;
    if (reply->status < 200 || reply->status > 299) {
      last_error = "Update manifest request failed with status: " + describe_status(*reply);
      continue;
    }
    // The manifest comes from the network: read with the depth limit.
    nlohmann::json manifest = json::parse(reply->body).value_or(nlohmann::json());
    if (!manifest.is_object()) {
      last_error = "the update manifest is not a JSON object";
      continue;
    }
    auto version = manifest.find("version");
    if (version == manifest.end() || !version->is_string()) {
      last_error = "the update manifest has no \"version\" text";
      continue;
    }
    auto offered = Version::parse(version->get<std::string>());
    if (!offered) {
      last_error = "the update manifest's version " + tovra::quoted(version->get<std::string>()) + " is not a semantic version";
      continue;
    }
    if (!newer_than(*offered, current_)) return std::nullopt;
    const nlohmann::json* entry = nullptr;
    if (auto p = manifest.find("platforms"); p != manifest.end() && p->is_object())
      if (auto e = p->find(std::string(kPlatformKey)); e != p->end() && e->is_object()) entry = &*e;
    if (!entry) {
      last_error = "the update manifest offers nothing for the platform " + std::string(kPlatformKey);
      continue;
    }
    auto dl = entry->find("url");
    auto sig = entry->find("signature");
    if (dl == entry->end() || !dl->is_string() || sig == entry->end() || !sig->is_string()) {
      last_error = "the update manifest's entry for " + std::string(kPlatformKey) + " lacks \"url\" or \"signature\"";
      continue;
    }
    return OfferedUpdate{config_.current_version, offered->text, std::string(kTarget), dl->get<std::string>(),
                         sig->get<std::string>(), std::move(manifest)};
  }
  return std::unexpected(last_error);
}

std::expected<std::vector<uint8_t>, std::string> Backend::download(const OfferedUpdate& update, const ChunkFn& on_chunk,
                                                                   std::chrono::milliseconds timeout) const {
  // Read the signature first: a malformed one fails before any byte is fetched.
  auto sig = minisign::parse_signature(update.signature);
  if (!sig) return std::unexpected(sig.error().text());
  std::vector<uint8_t> bytes;
  HttpsRequest req;
  req.url = update.download_url;
  req.accept = "application/octet-stream";
  req.timeout = timeout;
  req.ca_file = config_.ca_file;
  req.cancel = config_.cancel;
  req.on_chunk = [&](std::string_view chunk, std::optional<uint64_t> content_length) {
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    if (on_chunk) on_chunk(chunk.size(), content_length);
  };
  auto reply = https_get(req);
  if (!reply) return std::unexpected(reply.error());
  if (reply->status < 200 || reply->status > 299)
    return std::unexpected("Download request failed with status: " + describe_status(*reply));
  if (auto ok = minisign::verify(key_, *sig, bytes); !ok) return std::unexpected(ok.error().text());
  return bytes;
}

std::expected<void, InstallError> Backend::probe_install_location() const {
  auto probe = staging_path(config_.install_path);
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errno_error(errno, InstallError::Kind::StagingFailed, "cannot write in " + config_.install_path.parent_path().string()));
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

std::expected<void, InstallError> Backend::install(const std::vector<uint8_t>& bytes) const {
  const auto& target = config_.install_path;
  mode_t mode = 0755;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  auto staged = staging_path(target);
  int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return std::unexpected(errno_error(errno, InstallError::Kind::StagingFailed, "cannot create the staged copy " + staged.string()));
  auto abandon = [&](int err, InstallError::Kind fallback, const std::string& what) {
    ::close(fd);
    ::unlink(staged.c_str());
    return std::unexpected(errno_error(err, fallback, what));
  };
  if (int err = write_all(fd, bytes.data(), bytes.size()))
    return abandon(err, InstallError::Kind::Other, "cannot write the staged copy " + staged.string());
  if (::fchmod(fd, mode) != 0) return abandon(errno, InstallError::Kind::Other, "cannot set the mode of " + staged.string());
  if (::fsync(fd) != 0) return abandon(errno, InstallError::Kind::Other, "cannot flush " + staged.string());
  ::close(fd);
  if (::rename(staged.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(staged.c_str());
    return std::unexpected(errno_error(err, InstallError::Kind::Other, "cannot replace " + target.string()));
  }
  // Make the rename itself durable before the restart.
  int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace tovra::app_update
