// A small writer of one JSON document, for the --json output of the
// commands. Texts are UTF-8 (the caller converts from the system's code
// page); quotes, backslashes and control characters are escaped, every
// other byte is written as it is. No Win32 in here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // The name of the next member of the object being written.
  JsonWriter& Key(const std::string& name);
  JsonWriter& String(const std::string& text);
  JsonWriter& Number(int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  // Shorthands for a member.
  JsonWriter& Member(const std::string& name, const std::string& text) { return Key(name).String(text); }
  JsonWriter& Member(const std::string& name, const char* text) { return Key(name).String(text); }
  JsonWriter& Member(const std::string& name, int64_t value) { return Key(name).Number(value); }
  JsonWriter& Member(const std::string& name, bool value) { return Key(name).Bool(value); }

  // The document, indented by two blanks per level, with a final newline.
  std::string Text() const { return out_ + "\n"; }

 private:
  void Value();
  void Open(char bracket);
  void Close(char bracket);
  std::string out_;
  std::vector<bool> empty_;  // per open level: nothing written in it yet
  bool afterKey_ = false;
};

// text as a JSON string literal, with its quotes.
std::string JsonQuote(const std::string& text);
