/*
 * Checks a chat template engine by rendering small templates and comparing the text, or the error
 * message, with what is expected. Most tests are tables of cases that go through render(), which
 * builds the template and renders it in one call, with the variables in sample or none. One test
 * renders a complete Gemma chat template, with a conversation it accepts and one it refuses.
 * Another follows the marks that tell, byte by byte, which output came from the data and which
 * from the template.
 */
#include "llm/jinja_chat_template.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "llm/jinja_error.h"

namespace tovira {
namespace {

using Variables = std::vector<std::pair<std::string, JinjaValue>>;

// The true passed to JinjaText marks role and content as coming from the data. The test of
// dataBytes() relies on it: with unmarked content its expected flags would not hold.
JinjaValue message(const std::string& role, const std::string& content) {
    return JinjaValue::object({{"role", JinjaValue(JinjaText(role, true))}, {"content", JinjaValue(JinjaText(content, true))}});
}

// Building and rendering share one call, so the failure cases need not know whether a template is
// rejected when it is read or when it runs.
std::string render(const std::string& source, const Variables& variables = {}) {
    return JinjaChatTemplate(source).render(variables).text();
}

// The name is Cyrillic on purpose: its five letters take ten bytes in UTF-8, so a length, slice or
// index that counted bytes would give a wrong result. The numbers are unsorted, so that reversing
// them to 2, 1, 3 differs from sorting. The padded text has white space on both sides, including a
// line break, for trim and strip.
const Variables sample = {
    {"name", JinjaValue::text("Олена")},
    {"items", JinjaValue(JinjaList{JinjaValue::text("a"), JinjaValue::text("b"), JinjaValue::text("c")})},
    {"numbers", JinjaValue(JinjaList{JinjaValue(3), JinjaValue(1), JinjaValue(2)})},
    {"person", JinjaValue::object({{"name", JinjaValue::text("Ann")}, {"age", JinjaValue(41)}})},
    {"people", JinjaValue(JinjaList{JinjaValue::object({{"name", JinjaValue::text("Ann")}, {"admin", JinjaValue(true)}}),
                                    JinjaValue::object({{"name", JinjaValue::text("Bo")}, {"admin", JinjaValue(false)}})})},
    {"messages", JinjaValue(JinjaList{message("user", "Привіт"), message("assistant", "Hi")})},
    {"padded", JinjaValue::text("  text \n")},
    {"nothing", JinjaValue::none()},
};

// A template and what it renders to, or the message it fails with.
struct Case {
    const char* name;
    const char* source;
    const char* expected;
};

void expectRenderings(const std::vector<Case>& cases, const Variables& variables) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render(c.source, variables), c.expected);
    }
}

// Integer division rounds down and the remainder takes the sign of the divisor, so -7 // 2 is -4
// and -7 % 3 is 2, unlike in C++. A filter binds tighter than a comparison: numbers | length > 2
// compares 3 with 2. An undefined variable renders as nothing, while none renders as None.
// Splitting at a given separator keeps empty parts, but splitting without one drops them.
TEST(JinjaChatTemplateTest, RendersTheLanguageChatTemplatesUse) {
    // Some results traced: the loop filter n > 1 leaves 3 and 2 of the numbers, and loop.length
    // counts after filtering, hence 3/2 2/2. With break and continue, 1 is skipped and 4 ends the
    // loop, leaving 023. A set inside a loop is local to it, so total stays 0 while the namespace
    // collects 3 + 1 + 2 = 6. The long range yields 0 and 4611686018427387904; the next step would
    // be 9223372036854775808, past the 64-bit range, so it must end there and not wrap to a
    // negative number.
    expectRenderings({
        {"variables and attributes", "{{ name }} {{ person.name }} {{ person['age'] }} {{ missing }}|", "Олена Ann 41 |"},
        {"concatenation", "{{ 'a' + name + '!' }} {{ 1 ~ 'x' ~ none }}", "aОлена! 1xNone"},
        {"values as the language writes them", "{{ [1, 'a', none, true, 2.5, 3.0] }} {{ {'k': 'v'} }}",
         "[1, 'a', None, True, 2.5, 3.0] {'k': 'v'}"},
        {"arithmetic", "{{ 7 // 2 }} {{ -7 // 2 }} {{ -7 % 3 }} {{ 7 / 2 }} {{ 2 ** 10 }} {{ 'ab' * 2 }}", "3 -4 2 3.5 1024 abab"},
        // Past the 64-bit range the sum goes on in reals instead of wrapping.
        {"arithmetic past the integer range",
         "{{ 9223372036854775807 + 1 }} {{ 2 ** 70 }} {{ 9223372036854775807 // 2 }} {{ -9223372036854775807 }} {{ -true }}",
         "9223372036854775808 1180591620717411303424 4611686018427387903 -9223372036854775807 -1"},
        {"a range whose steps reach past the integer range",
         "{{ range(0, 9223372036854775807, 4611686018427387904) | join(',') }} {{ range(3, 0, -2) | join(',') }}",
         "0,4611686018427387904 3,1"},
        {"comparisons and logic",
         "{{ 1 < 2 < 3 }} {{ 3 > 2 > 5 }} {{ 'b' in 'abc' }} {{ 4 not in numbers }} {{ not nothing and 'yes' }} {{ '' or 'fallback' }}",
         "True False True True yes fallback"},
        {"conditional expression", "{{ 'big' if numbers | length > 2 else 'small' }}{{ 'never' if false }}", "big"},
        {"if, elif and else",
         "{% if person.age < 18 %}young{% elif person.age < 65 %}adult{% else %}senior{% endif %}", "adult"},
        {"tests", "{{ missing is defined }} {{ name is string }} {{ person is mapping }} {{ nothing is none }} "
                  "{{ 6 is divisibleby 3 }} {{ 3 is odd }} {{ name is not defined }}",
         "False True True True True True False"},
        {"for loops with the loop variable",
         "{% for item in items %}{{ loop.index0 }}{{ item }}{% if loop.first %}^{% endif %}{% if not loop.last %},{% endif %}{% endfor %}",
         "0a^,1b,2c"},
        {"a loop's filter, else and length",
         "{% for n in numbers if n > 1 %}{{ n }}/{{ loop.length }} {% endfor %}{% for x in [] %}x{% else %}empty{% endfor %}",
         "3/2 2/2 empty"},
        {"unpacking mapping items", "{% for key, value in person.items() %}{{ key }}={{ value }};{% endfor %}", "name=Ann;age=41;"},
        {"break and continue",
         "{% for n in range(10) %}{% if n == 1 %}{% continue %}{% endif %}{% if n > 3 %}{% break %}{% endif %}{{ n }}{% endfor %}",
         "023"},
        {"a set in a loop stays in it, a namespace does not",
         "{% set total = 0 %}{% set ns = namespace(total=0) %}{% for n in numbers %}{% set total = total + n %}"
         "{% set ns.total = ns.total + n %}{% endfor %}{{ total }} {{ ns.total }}",
         "0 6"},
        {"a block set", "{% set greeting %}Hi, {{ name }}{% endset %}[{{ greeting }}]", "[Hi, Олена]"},
        {"macros with defaults and keywords",
         "{% macro tag(text, open='<', close='>') %}{{ open }}{{ text }}{{ close }}{% endmacro %}"
         "{{ tag('a') }}{{ tag('b', close=']') }}{{ tag(text='c', open='(', close=')') }}",
         "<a><b](c)"},
        {"filters",
         "[{{ padded | trim }}] {{ name | upper }} {{ 'hello world' | title }} {{ items | join(', ') }} {{ items | length }} "
         "{{ name | length }} {{ items | first }}{{ items | last }} {{ missing | default('d') }} {{ numbers | reverse | list }}",
         "[text] ОЛЕНА Hello World a, b, c 3 5 ac d [2, 1, 3]"},
        {"filters over mappings",
         "{{ people | selectattr('admin') | map(attribute='name') | join }} {{ people | rejectattr('admin') | map(attribute='name') | first }} "
         "{{ person | dictsort | first | first }} {{ 'a-b-c' | replace('-', '+', 1) }}",
         "Ann Bo age a+b-c"},
        {"text methods",
         "{{ padded.strip() }}|{{ 'xxaxx'.strip('x') }}|{{ name.startswith('Ол') }}|{{ 'a,b,,c'.split(',') }}|"
         "{{ ' a  b '.split() }}|{{ 'ab'.replace('a', 'z') }}|{{ '-'.join(items) }}|{{ person.get('none', 'dflt') }}",
         "text|a|True|['a', 'b', '', 'c']|['a', 'b']|zb|a-b-c|dflt"},
        {"slices and indices by character",
         "{{ name[1:] }} {{ name[-1] }} {{ name[::-1] }} {{ items[1:] }} {{ items[-1] }} {{ messages[1:][0].role }}",
         "лена а анелО ['b', 'c'] c assistant"},
        {"tojson as the host language writes it",
         "{{ person | tojson }} {{ items | tojson(indent=2) }} {{ 'a\"/\n' | tojson }}",
         "{\"name\": \"Ann\", \"age\": 41} [\n  \"a\",\n  \"b\",\n  \"c\"\n] \"a\\\"/\\n\""},
        {"numbers from text, with their defaults when the text is none",
         "{{ ' 12 ' | int }} {{ 'x' | int }} {{ 'x' | int(7) }} {{ '2.5' | float }} {{ 'x' | float }} "
         "[{{ 'a\nb' | indent }}] [{{ 'a\nb' | indent(2) }}]",
         "12 0 7 2.5 0.0 [a\n    b] [a\n  b]"},
        {"comments leave nothing", "a{# a comment with {{ tags }} #}b", "ab"},
    }, sample);
}

// Without any dash, a block tag or comment removes the line break right after it, and a block tag
// also removes the indent before it if nothing else precedes it on the line. An output tag does
// neither, since its value is part of the text.
TEST(JinjaChatTemplateTest, TakesAwayWhiteSpaceAsTemplatesExpect) {
    // In the case with the indented block, both tags lose their indent and their line break, while
    // the line between them keeps its own two spaces: the result is "  x" and a line break. After
    // "a" the two spaces are not an indent, so they stay.
    expectRenderings({
        {"a dash takes all white space on its side", "a  \n {%- if true -%} \n b \n {%- endif -%}\n  c", "abc"},
        {"a dash in an output tag", "a {{- 'b' -}} c", "abc"},
        {"the line break after a block tag goes", "{% if true %}\nx\n{% endif %}\ny", "x\ny"},
        {"no line break goes after an output tag", "{{ 'x' }}\ny", "x\ny"},
        {"the indent before a block tag goes", "  {% if true %}\n  x\n  {% endif %}\n", "  x\n"},
        {"the indent goes only at the start of a line", "a  {% if true %}b{% endif %}", "a  b"},
        {"a plus keeps the indent", "  {%+ if true %}x{% endif %}", "  x"},
        {"a comment takes its line break", "{# note #}\nx", "x"},
    }, {});
}

// The chat template of a Gemma model, as such models ship it.
const char* const gemmaTemplate = R"({{ bos_token }}
{%- if messages[0]['role'] == 'system' -%}
    {%- if messages[0]['content'] is string -%}
        {%- set first_user_prefix = messages[0]['content'] + '

' -%}
    {%- else -%}
        {%- set first_user_prefix = messages[0]['content'][0]['text'] + '

' -%}
    {%- endif -%}
    {%- set loop_messages = messages[1:] -%}
{%- else -%}
    {%- set first_user_prefix = "" -%}
    {%- set loop_messages = messages -%}
{%- endif -%}
{%- for message in loop_messages -%}
    {%- if (message['role'] == 'user') != (loop.index0 % 2 == 0) -%}
        {{ raise_exception("Conversation roles must alternate user/assistant/user/assistant/...") }}
    {%- endif -%}
    {%- if (message['role'] == 'assistant') -%}
        {%- set role = "model" -%}
    {%- else -%}
        {%- set role = message['role'] -%}
    {%- endif -%}
    {{ '<start_of_turn>' + role + '
' + (first_user_prefix if loop.first else "") }}
    {%- if message['content'] is string -%}
        {{ message['content'] | trim }}
    {%- elif message['content'] is iterable -%}
        {%- for item in message['content'] -%}
            {%- if item['type'] == 'image' -%}
                {{ '<start_of_image>' }}
            {%- elif item['type'] == 'text' -%}
                {{ item['text'] | trim }}
            {%- endif -%}
        {%- endfor -%}
    {%- else -%}
        {{ raise_exception("Invalid content type") }}
    {%- endif -%}
    {{ '<end_of_turn>
' }}
{%- endfor -%}
{%- if add_generation_prompt -%}
    {{'<start_of_turn>model
'}}
    {%- if enable_thinking is defined and not enable_thinking -%}
        {{ '<thought>
</thought>
' }}
    {%- endif -%}
{%- endif -%}
)";

// The system message gets no turn of its own: its text and an empty line go in front of the first
// user text. The loop then starts from the second message, so the user turn has index 0 and the
// check for alternating roles holds.
TEST(JinjaChatTemplateTest, RendersAGemmaConversation) {
    const JinjaChatTemplate chat(gemmaTemplate);
    const Variables variables = {
        {"bos_token", JinjaValue::text("<bos>")},
        {"add_generation_prompt", JinjaValue(true)},
        {"enable_thinking", JinjaValue(false)},
        {"messages", JinjaValue(JinjaList{message("system", "Підсумуй розмову."), message("user", "  [0:01] Привіт  \n")})},
    };
    // The user text loses its outer white space through trim, while the empty line after the
    // system text survives because the prefix is added outside the filter. As enable_thinking is
    // defined and false, an empty thought block follows the opening of the model turn.
    EXPECT_EQ(chat.render(variables).text(),
              "<bos><start_of_turn>user\nПідсумуй розмову.\n\n[0:01] Привіт<end_of_turn>\n"
              "<start_of_turn>model\n<thought>\n</thought>\n");

    // Without a system message the loop runs over both messages. At index 0 the role is user and
    // the index even, which agrees; at index 1 the role is user but the index odd, so the template
    // raises its exception.
    const Variables twoUsers = {
        {"messages", JinjaValue(JinjaList{message("user", "a"), message("user", "b")})},
    };
    try {
        chat.render(twoUsers);
        FAIL() << "expected the template to refuse";
    } catch (const JinjaError& error) {
        // An error raised by the template itself is told apart from one found by the engine by
        // this flag, and its message is the template's own text, without a line number in front.
        EXPECT_TRUE(error.raisedByTemplate());
        EXPECT_STREQ(error.what(), "Conversation roles must alternate user/assistant/user/assistant/...");
    }
}

// The marks have to move with the bytes: the spaces joined on both sides come from the template
// and are trimmed off again, so the flags must not shift against the text. Changing the case must
// keep the marks as well.
TEST(JinjaChatTemplateTest, KeepsTrackOfWhatCameFromTheData) {
    const JinjaChatTemplate chat("<t>{{ (' ' + messages[0].content + ' ') | trim }}</t>{{ messages[0].content | upper }}");
    const JinjaText text = chat.render({{"messages", JinjaValue(JinjaList{message("user", "ab")})}});
    // Stops the test on a mismatch, because the flags below are written for exactly this text.
    ASSERT_EQ(text.text(), "<t>ab</t>AB");
    // One flag for each byte: three for <t>, two for the data, four for </t> and two for the data
    // in upper case, eleven in all.
    const std::vector<bool> expected = {false, false, false, true, true, false, false, false, false, true, true};
    EXPECT_EQ(text.dataBytes(), expected);
}

TEST(JinjaChatTemplateTest, FailsWithTheLineAndWhatIsWrong) {
    // The range is refused for its number of items, although the break would leave the loop on the
    // first pass; the two-item range in the rendering test passes despite equally large bounds.
    // The repeated text would take 4 * 555555553 = 2222222212 bytes, which is above the limit of
    // 1000000 and also above what a signed 32-bit integer holds.
    const std::vector<Case> cases = {
        {"an unclosed tag", "a\n{{ name", "line 2: an output tag is not closed"},
        {"an unclosed block", "{% if true %}x", "line 1: expected {% endif %}"},
        {"an unknown tag", "\n\n{% include 'x' %}", "line 3: unknown tag 'include'"},
        {"a stray end", "{% endfor %}", "line 1: unexpected {% endfor %}"},
        {"a malformed expression", "{{ 1 + }}", "line 1: expected an expression"},
        {"an unknown filter", "\n{{ name | shout }}", "line 2: unknown filter 'shout'"},
        {"calling what is not a function", "{{ name() }}", "line 1: 'name' is not a function"},
        {"adding a text to a number", "{{ 'a' + 1 }}", "line 1: cannot apply '+' to a text and a integer"},
        {"a macro without end", "{% macro m() %}{{ m() }}{% endmacro %}{{ m() }}", "line 1: macro m calls itself too deep"},
        // Refused before a value is made, however far it reaches.
        {"a range too long", "{% for n in range(9223372036854775807) %}{% break %}{% endfor %}",
         "line 1: range is too long"},
        {"a repeated text too long", "{{ 'text' * 555555553 }}",
         "line 1: a repeated text longer than 1000000 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            render(c.source, sample);
            ADD_FAILURE() << "expected a failure";
        } catch (const JinjaError& error) {
            EXPECT_EQ(std::string(error.what()), c.expected);
            // These failures come from the engine, so the flag must stay false; it is true when
            // the template calls raise_exception, as the Gemma test shows.
            EXPECT_FALSE(error.raisedByTemplate());
        }
    }
}

}  // namespace
}  // namespace tovira
