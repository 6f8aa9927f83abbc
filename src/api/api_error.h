#pragma once

#include <string>
#include <utility>
#include <variant>

namespace porvik {

// Why an authorised service call failed: the service refused this computer (HTTP 401), or one
// line of text for the user.
class ApiError {
 public:
  struct SignedOut {};
  struct Message {
    std::string text;
  };

  ApiError(SignedOut) : value_(SignedOut{}) {}
  ApiError(Message message) : value_(std::move(message)) {}
  static ApiError signed_out() { return SignedOut{}; }
  static ApiError message(std::string text) { return Message{std::move(text)}; }

  bool is_signed_out() const { return std::holds_alternative<SignedOut>(value_); }
  // The text shown wherever this error leaves the core.
  std::string text() const;

 private:
  std::variant<SignedOut, Message> value_;
};

inline constexpr const char* kSignedOutText = "This computer was signed out.";
inline constexpr const char* kSomethingWentWrongText = "Something went wrong.";

inline std::string ApiError::text() const {
  if (is_signed_out()) return kSignedOutText;
  return std::get<Message>(value_).text;
}

}  // namespace porvik
