#include "loopback_client.hpp"

#include <cctype>
#include <chrono>

// Beast's response parser trips a false -Wmaybe-uninitialized under the sanitizers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#pragma GCC diagnostic pop

namespace tovra::test {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace asio = boost::asio;

asio::ip::tcp::endpoint loopback(uint16_t port) { return {asio::ip::make_address_v4("127.0.0.1"), port}; }

}  // namespace

HttpReply http_call(uint16_t port, const HttpCall& call) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(std::chrono::seconds(20));
  stream.connect(loopback(port));
  http::request<http::string_body> req{http::string_to_verb(call.method), call.target, 11};
  for (const auto& [k, v] : call.headers) req.set(k, v);
  req.body() = call.body;
  if (!call.body.empty() || call.method == "POST") req.prepare_payload();
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64u << 20);
  if (call.method == "HEAD") parser.skip(true);  // a HEAD answer has no body to wait for
  beast::error_code ec;
  http::read(stream, buffer, parser, ec);
  HttpReply out;
  if (ec) return out;
  auto& res = parser.get();
  out.status = static_cast<int>(res.result_int());
  out.body = res.body();
  for (const auto& field : res) {
    std::string name(field.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.headers[name] = std::string(field.value());
  }
  return out;
}

struct KeepAliveClient::Impl {
  asio::io_context io;
  beast::tcp_stream stream{io};
  beast::flat_buffer buffer;
};

KeepAliveClient::KeepAliveClient(uint16_t port) : impl_(std::make_unique<Impl>()) {
  impl_->stream.connect(loopback(port));
  impl_->stream.socket().set_option(asio::ip::tcp::no_delay(true));
}

KeepAliveClient::~KeepAliveClient() = default;

HttpReply KeepAliveClient::call(const HttpCall& call) {
  http::request<http::string_body> req{http::string_to_verb(call.method), call.target, 11};
  for (const auto& [k, v] : call.headers) req.set(k, v);
  req.keep_alive(true);
  req.body() = call.body;
  req.prepare_payload();
  http::write(impl_->stream, req);
  http::response<http::string_body> res;
  http::read(impl_->stream, impl_->buffer, res);
  return {static_cast<int>(res.result_int()), res.body(), {}};
}

struct WsClient::Impl {
  asio::io_context io;
  beast::websocket::stream<beast::tcp_stream> ws{io};
};

WsClient::WsClient() : impl_(std::make_unique<Impl>()) {}
WsClient::~WsClient() = default;

bool WsClient::connect(uint16_t port, const std::string& target, const std::map<std::string, std::string>& headers) {
  auto& ws = impl_->ws;
  beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(10));
  beast::get_lowest_layer(ws).connect(loopback(port));
  ws.set_option(beast::websocket::stream_base::decorator([headers](beast::websocket::request_type& req) {
    for (const auto& [k, v] : headers) req.set(k, v);
  }));
  beast::error_code ec;
  ws.handshake("127.0.0.1:" + std::to_string(port), target, ec);
  return !ec;
}

std::optional<std::string> WsClient::read() {
  auto& ws = impl_->ws;
  beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(10));
  beast::flat_buffer buffer;
  beast::error_code ec;
  ws.read(buffer, ec);
  if (ec) return std::nullopt;
  return beast::buffers_to_string(buffer.data());
}

void WsClient::close() {
  beast::error_code ec;
  impl_->ws.close(beast::websocket::close_code::normal, ec);
}

}  // namespace tovra::test
