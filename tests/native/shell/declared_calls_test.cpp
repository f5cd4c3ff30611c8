// The reader of the declared call tables, the lenient reading of a declared
// operation's arguments, and the one reader of a window's definition.
#include "shell/call_table.h"
#include "shell/context.h"
#include "shell/framework_ops.h"
#include "shell/window_definition.h"

#include <gtest/gtest.h>

namespace kelvo::platform {
namespace {

using nlohmann::json;

TEST(CallTable, KeepsTheDeclaredOrderAndKinds) {
  const auto table = parse_call_table(R"([
    {"name": "b", "windows": ["main"], "runs": "off_loop", "needs": "outbox",
     "args": {"zeta": "string", "alpha": "integer", "opts": {"y": "boolean", "x": "any"}}, "result": "string | null"},
    {"name": "a", "result": "array"}])");
  ASSERT_TRUE(table) << table.error();
  ASSERT_EQ(table->size(), 2u);
  const auto& b = (*table)[0];
  // zeta was written before alpha and must stay there. The JSON library's default object sorts its
  // keys, so a table read through it would lose this order.
  EXPECT_EQ(b.args[0].name, "zeta");
  EXPECT_EQ(b.args[1].name, "alpha");
  EXPECT_EQ(b.args[1].type, ArgType::integer);
  // An argument written as an object has its members read as nested arguments of their own, again
  // in the order written.
  ASSERT_EQ(b.args[2].fields.size(), 2u);
  EXPECT_EQ(b.args[2].fields[0].name, "y");
  // The result is split at the bars into the kinds a reply may have.
  EXPECT_EQ(b.result, (std::vector<std::string>{"string", "null"}));
  EXPECT_EQ(b.runs, Runs::off_loop);
  EXPECT_EQ(b.needs, "outbox");
  // A call that does not say where it runs is taken to run on the loop.
  EXPECT_EQ((*table)[1].runs, Runs::on_loop);
  // A reply fits when its kind is any one of those declared: null and a string fit this call, a
  // number does not. An object does not pass for an array either.
  EXPECT_TRUE(reply_fits(b, nullptr));
  EXPECT_TRUE(reply_fits(b, "x"));
  EXPECT_FALSE(reply_fits(b, 3));
  EXPECT_FALSE(reply_fits((*table)[1], json::object()));
}

// A slip in a declaration is refused when it is read, never taken as something else.
TEST(CallTable, RefusesWhatItCannotRead) {
  // Each text has the one slip that the note beside it names, so a text that is accepted shows
  // which check is missing.
  for (const char* text : {
           R"({"name": "a", "result": "null"})",                                      // not a list
           R"([{"result": "null"}])",                                                 // no name
           R"([{"name": "a", "result": "null"}, {"name": "a", "result": "null"}])",   // twice
           R"([{"name": "a", "result": "nil"}])",                                     // unknown kind
           R"([{"name": "a"}])",                                                      // no result
           R"([{"name": "a", "args": {"x": "text"}, "result": "null"}])",             // unknown type
           R"([{"name": "a", "args": ["x"], "result": "null"}])",                     // args not named
           R"([{"name": "a", "arg": {"x": "string"}, "result": "null"}])",            // unknown key
           R"([{"name": "a", "runs": "later", "result": "null"}])",                   // unknown runs
           R"([{"name": "a", "windows": "main", "result": "null"}])",                 // windows not a list
           R"([{"name": "a", "args": {"o": {"x": "strin"}}, "result": "null"}])",     // nested unknown type
           "[{\"name\": \"a\", \"result\": \"null\"}",                                // cut short
       }) {
    EXPECT_FALSE(parse_call_table(text).has_value()) << text;
  }
}

TEST(DeclaredArgs, SeeOnlyDeclaredNamesOfTheDeclaredType) {
  const auto table = parse_call_table(R"([{"name": "op", "result": "null",
    "args": {"label": "string", "value": "boolean", "rid": "integer", "strict": "flag", "payload": "any",
             "options": {"title": "string"}}}])");
  ASSERT_TRUE(table) << table.error();
  const auto& specs = (*table)[0].args;
  // Each declared argument is given with its declared type. Beside them are a name the declaration
  // lacks, and a body inside options that only the reader of the nested fields could meet.
  const json given = {{"label", "mini-timer"}, {"value", false}, {"rid", 7}, {"strict", true},
                      {"payload", {1, 2}}, {"undeclared", "x"}, {"options", {{"title", "T"}, {"body", "B"}}}};
  const DeclaredArgs args(specs, given);
  // The second argument is the fallback, chosen to differ from the given value so that the two
  // cannot be mistaken for each other.
  EXPECT_EQ(args.text("label", "main"), "mini-timer");
  EXPECT_FALSE(args.boolean("value", true));
  EXPECT_EQ(args.integer("rid", -1), 7);
  EXPECT_TRUE(args.flag("strict"));
  EXPECT_EQ(args.value("payload"), json({1, 2}));
  EXPECT_EQ(args.text("payload", "f"), "f") << "an `any` value of another type reads as absent";
  // The value is there, but a name missing from the declaration reads as absent. A handler that
  // needs a new argument must have it declared first.
  EXPECT_EQ(args.text("undeclared", "f"), "f");
  EXPECT_EQ(args.fields("options").text("title"), "T");
  // The same rule holds one level down: the declaration of options lists title only, so body falls
  // back.
  EXPECT_EQ(args.fields("options").text("body", "none"), "none");

  // Values of the wrong type are treated as if they were not given, with no conversion: 1.5 is not
  // cut to an integer, and 1 does not count as a set flag.
  const json wrong = {{"label", 3}, {"value", "yes"}, {"rid", 1.5}, {"strict", 1}, {"title", "top"}};
  const DeclaredArgs lenient(specs, wrong);
  EXPECT_EQ(lenient.text("label", "main"), "main");
  EXPECT_TRUE(lenient.boolean("value", true));
  EXPECT_EQ(lenient.integer("rid", -1), -1);
  EXPECT_FALSE(lenient.flag("strict"));
  EXPECT_TRUE(lenient.value("payload").is_null());
  // With no options object given, its declared fields are looked up among the outer arguments
  // instead.
  EXPECT_EQ(lenient.fields("options").text("title"), "top") << "fields given beside, not in, the object";

  const json not_an_object = "label";
  // Arguments that are not an object at all read as an empty set, so the fallback is returned.
  EXPECT_EQ(DeclaredArgs(specs, not_an_object).text("label", "main"), "main");
}

TEST(WindowOptions, OneReaderForTheConfigurationAndThePages) {
  const auto context = build_context();
  ASSERT_TRUE(context) << context.error();
  const auto& started = context->windows;
  // Only the main window is part of the configuration; any other window has to be created while
  // the program runs.
  ASSERT_EQ(started.size(), 1u);
  const auto& main = started[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Kelvo Time");
  EXPECT_EQ(std::pair(main.width, main.height), std::pair(380, 520));
  EXPECT_FALSE(main.resizable);
  EXPECT_TRUE(main.always_on_top && main.skip_taskbar && main.decorations && main.focus && main.visible);

  // The label is the only thing a definition has to give; the rest comes from defaults.
  const auto defaults = window_options_from({{"label", "w"}});
  ASSERT_TRUE(defaults);
  EXPECT_EQ(std::pair(defaults->width, defaults->height), std::pair(800, 600));
  EXPECT_EQ(defaults->url, "index.html");
  // Sizes that are out of range or not numbers do not make the definition fail. Width and height
  // each fall back to their default.
  for (const json& size : {json(0), json(16385), json("380"), json(nullptr)}) {
    const auto o = window_options_from({{"label", "w"}, {"width", size}, {"height", size}});
    EXPECT_EQ(std::pair(o->width, o->height), std::pair(800, 600)) << size;
  }
  // The fraction is cut off, not rounded; rounding would give 381.
  EXPECT_EQ(window_options_from({{"label", "w"}, {"width", 380.7}})->width, 380);
  // The text "no" is not a boolean, so the default, true, stays.
  EXPECT_TRUE(window_options_from({{"label", "w"}, {"resizable", "no"}})->resizable);
  // A label that is missing, empty or not a string is the same error, and so is a definition that
  // is not an object.
  for (const json& nameless : {json::object(), json{{"label", ""}}, json{{"label", 5}}, json("w")})
    EXPECT_EQ(window_options_from(nameless).error(), "a window needs a label") << nameless;
}

// What a page may give when it asks for a window is what the reader takes:
// each declared field, given a value other than its default, changes the result.
TEST(WindowOptions, ReadsEveryFieldThePagesMayGive) {
  const auto* create = find_call(FrameworkOps::declared(), "webview|create_webview_window");
  ASSERT_NE(create, nullptr);
  // The operation takes a single argument, an object, and its nested fields are what a page may
  // set.
  ASSERT_EQ(create->args.size(), 1u);
  const auto base = *window_options_from({{"label", "w"}});
  // Compares the members named here and no others. A member added to WindowOptions must be added
  // to both lists, or a change in it would go unnoticed and its field would be reported as not
  // read.
  auto same = [](const WindowOptions& a, const WindowOptions& b) {
    return std::tie(a.label, a.url, a.title, a.width, a.height, a.resizable, a.decorations, a.always_on_top,
                    a.skip_taskbar, a.focus, a.visible) ==
           std::tie(b.label, b.url, b.title, b.width, b.height, b.resizable, b.decorations, b.always_on_top,
                    b.skip_taskbar, b.focus, b.visible);
  };
  for (const auto& field : create->args[0].fields) {
    // A value unlike the default; for a switch, both values (one of the two differs).
    std::vector<json> values;
    // The value must differ from what the base definition gives: 321 is neither 800 nor 600, and
    // "other" is not the label "w". A type without a case is a failure of its own and leaves the
    // list empty.
    switch (field.type) {
      case ArgType::string: values = {field.name == "label" ? "other" : "index.html#changed"}; break;
      case ArgType::number: values = {321}; break;
      case ArgType::boolean: values = {true, false}; break;
      default: ADD_FAILURE() << field.name << " has a type the reader does not take";
    }
    bool read = false;
    for (const auto& value : values) {
      json definition = {{"label", "w"}};
      // Only this one field is added to the base definition, or replaced in the case of label, so
      // any difference in the result comes from it.
      definition[field.name] = value;
      // One value that changes the result is enough; after that, the remaining values are no
      // longer read.
      read = read || !same(*window_options_from(definition), base);
    }
    EXPECT_TRUE(read) << field.name << " is not read";
  }
}

}  // namespace
}  // namespace kelvo::platform
