// A credit client against the fake service, over plain HTTP or HTTPS, with
// its token in memory and its files in a temporary data folder.
#pragma once

#include <gtest/gtest.h>

#include <mutex>

#include "account/key_slots.hpp"
#include "credits/credits.hpp"
#include "json/source.hpp"
#include "json/write.hpp"
#include "log.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_server.hpp"

namespace tovra::credits::test_support {

class MemoryTokenStore : public account::TokenStore {
 public:
  explicit MemoryTokenStore(std::optional<std::string> v) : value_(std::move(v)) {}
  std::optional<std::string> get() const override {
    std::lock_guard lock(mutex_);
    return value_;
  }
  Result<void> set(std::string_view v) override {
    std::lock_guard lock(mutex_);
    value_ = std::string(v);
    return {};
  }
  void clear() override {
    std::lock_guard lock(mutex_);
    value_.reset();
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> value_;
};

inline constexpr const char* kToken = "tok-Secret-0123456789abcdef";

class CreditsFixture : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    server_ = test::start_fake_service(GetParam(), dir_.path(), ca_);
    ASSERT_TRUE(server_) << "openssl could not make test certificates";
    token_ = std::make_shared<MemoryTokenStore>(kToken);
    credits_ = make_client(server_->url(""));
    log::set_observer([this](log::Level, const std::string& line) {
      std::lock_guard lock(log_mutex_);
      log_ += line + "\n";
    });
  }
  void TearDown() override {
    log::set_observer(nullptr);
    EXPECT_EQ(log_text().find(kToken), std::string::npos) << "the token reached the log";
  }

  SharedCredits make_client(std::string base) {
    return Credits::create(std::move(base), token_, data(), Credits::Options{.ca_file = ca_, .timeout = std::chrono::seconds(5)});
  }
  std::filesystem::path data() const { return dir_.path() / "data"; }
  std::filesystem::path folder() const { return data() / "credits"; }
  std::string file(const char* name) const { return test::read_file(folder() / name); }
  std::string log_text() {
    std::lock_guard lock(log_mutex_);
    return log_;
  }

  static std::string answer(const std::string& balance, const std::string& recent = "[]") {
    return R"({"ok":true,"balance":{"micro":")" + balance + R"("},"recent":)" + recent + "}";
  }
  void serve_balance(const std::string& balance, const std::string& recent = "[]") {
    server_->reply("/api/credits", test::FakeReply::json(answer(balance, recent)));
  }

  test::TempDir dir_;
  std::optional<std::filesystem::path> ca_;
  std::unique_ptr<test::FakeService> server_;
  std::shared_ptr<MemoryTokenStore> token_;
  SharedCredits credits_;
  std::mutex log_mutex_;
  std::string log_;
};

inline std::string plain_or_tls(const ::testing::TestParamInfo<bool>& info) { return info.param ? "https" : "http"; }

}  // namespace tovra::credits::test_support
