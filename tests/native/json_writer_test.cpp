#include "tools/korvan-cli/json_writer.h"

#include "gtest/gtest.h"

namespace {

TEST(JsonWriter, NestedDocument) {
  JsonWriter w;
  w.BeginObject()
      .Member("path", "C:\\Program Files\\vendor_a.dll")
      .Member("exists", true)
      .Member("size", int64_t(-1))
      .Key("entries")
      .BeginArray()
      .String("a.dll")
      .BeginObject()
      .EndObject()
      .BeginArray()
      .EndArray()
      .Null()
      .EndArray()
      .Key("none")
      .Bool(false)
      .EndObject();
  EXPECT_EQ(
      "{\n"
      "  \"path\": \"C:\\\\Program Files\\\\vendor_a.dll\",\n"
      "  \"exists\": true,\n"
      "  \"size\": -1,\n"
      "  \"entries\": [\n"
      "    \"a.dll\",\n"
      "    {},\n"
      "    [],\n"
      "    null\n"
      "  ],\n"
      "  \"none\": false\n"
      "}\n",
      w.Text());
}

TEST(JsonWriter, QuotesEveryByteIntoValidJson) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\b", "\"a\\\\b\""},
      {"line\r\nnext\ttab", "\"line\\r\\nnext\\ttab\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
      // UTF-8 passes as it is.
      {"\xe4\xb8\xad", "\"\xe4\xb8\xad\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, JsonQuote(c.in)) << c.out;
}

}  // namespace
