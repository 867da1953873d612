#include <cmath>
#include <ctime>
#include <fstream>
#include <future>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/local_time.hpp"
#include "fakes/test_app.hpp"
#include "outlook/automation.hpp"
#include "outlook/opener.hpp"
#include "outlook/reader.hpp"
#include "platform/fake_outlook.hpp"
#include "settings/settings.hpp"
#include "today/day_context.hpp"

namespace orvane {
namespace {

using namespace std::chrono;
using namespace platform::com;
using platform::FakeOutlook;
using nlohmann::json;

using testing::local_time;

// Installs a fixture as the running Outlook for one test, counts sleeps instead of sleeping,
// and checks at the end that the conventions held and every worker finished.
struct OutlookFixture {
  std::shared_ptr<FakeOutlook> outlook;
  std::shared_ptr<int> sleeps = std::make_shared<int>(0);
  explicit OutlookFixture(const json& fixture) : outlook(fixture.is_null() ? nullptr : std::make_shared<FakeOutlook>(fixture)) {
    FakeOutlook::install(outlook);
    auto counter = sleeps;
    set_sleep_hook([counter](milliseconds) { ++*counter; });
  }
  ~OutlookFixture() {
    if (outlook) {
      outlook->release_hangs();
      wait_for_outlook_reader_idle();
      wait_for_open_email_idle();
      outlook->wait_until_idle();
      EXPECT_EQ(outlook->violations(), std::vector<std::string>{});
    }
    set_sleep_hook({});
    FakeOutlook::install(nullptr);
  }
};

// Initialises the test's own thread for direct calls.
struct ComThread {
  ComThread() { EXPECT_EQ(CoInitializeEx(COINIT_APARTMENTTHREADED), S_OK); }
  ~ComThread() { CoUninitialize(); }
};

// ---------------------------------------------------------------- conversions

TEST(OutlookAutomation, OleDates) {
  struct Case {
    double days;
    const char* local;  // nullptr: none
  };
  const Case cases[] = {
      {-1.25, "1899-12-29T06:00:00"}, {0.5, "1899-12-30T12:00:00"}, {0, "1899-12-30T00:00:00"},
      {45719.375, "2025-03-03T09:00:00"}, {2958465.5, "9999-12-31T12:00:00"}, {2958466, nullptr},
      {-657435, "0099-12-31T00:00:00"},  {-657436, nullptr},               {std::nan(""), nullptr},
      {INFINITY, nullptr},
  };
  for (const auto& c : cases) {
    auto got = ole_date_to_local(c.days);
    EXPECT_EQ(got ? local_time_text(*got) : "none", c.local ? c.local : "none") << c.days;
  }
  const double year_4501 = 949998;  // 4501-01-01
  EXPECT_EQ(local_time_text(*ole_date_to_local(year_4501)), "4501-01-01T00:00:00");
  EXPECT_EQ(ole_date_text(true, year_4501), std::nullopt);
  EXPECT_EQ(ole_date_text(true, 45719.75), "2025-03-03");
  EXPECT_EQ(ole_date_text(false, 45719.75), std::nullopt);
}

TEST(OutlookAutomation, VariantReading) {
  std::u16string units(401, u'a');
  units[399] = 0xD83D;  // the 400th unit: the first half of an emoji
  units[400] = 0xDE00;
  EXPECT_EQ(truncate_utf16(units, 400), std::string(399, 'a'));
  EXPECT_EQ(truncate_utf16(u"ab", 400), "ab");

  VARIANT null_value;
  null_value.vt = VT_NULL;
  VARIANT lone;
  lone.vt = VT_BSTR;
  lone.bstrVal = std::u16string{u'x', 0xDC00};
  VARIANT null_string;
  null_string.vt = VT_BSTR;
  EXPECT_EQ(variant_text(null_value), "");
  EXPECT_EQ(variant_text(i32_variant(42)), "42");
  EXPECT_EQ(variant_text(lone), "x\uFFFD");
  EXPECT_EQ(variant_text(null_string), "");
  EXPECT_EQ(variant_i32(text_variant("43")), 43);
  EXPECT_EQ(variant_i32(text_variant("Mail")), std::nullopt);
  EXPECT_EQ(variant_i32(null_value), std::nullopt);
  EXPECT_TRUE(variant_bool(bool_variant(true)));
  EXPECT_FALSE(variant_bool(bool_variant(false)));
  EXPECT_TRUE(variant_bool(i32_variant(2)));
  EXPECT_FALSE(variant_bool(text_variant("yes")));
}

TEST(OutlookAutomation, FailureTexts) {
  EXPECT_EQ(com_error_text(CallFailure{RPC_E_CALL_REJECTED, nullptr}), "Call was rejected by callee.");
  EXPECT_EQ(com_error_text(CallFailure{hr(0x8004010F), nullptr}), "0x8004010f");
  EXPECT_EQ(com_error_text(call_failure(E_FAIL, u"  Outlook's own words \r\n")), "Outlook's own words");
  EXPECT_EQ(hresult_hex(hr(0x00000005)), "0x00000005");
}

// ---------------------------------------------------------------- calls against the stand-in

json mail_item(const char* id, const char* received, json extra = json::object()) {
  json item = {{"Class", 43},       {"EntryID", id},  {"Subject", std::string("Mail ") + id}, {"SenderName", "Ms Reed"},
               {"Body", "Hello"},   {"UnRead", true}, {"FlagStatus", 0},
               {"ReceivedTime", {{"date", received}}}, {"TaskDueDate", {{"ole", 949998}}}};
  item.update(extra);
  return item;
}

TEST(OutlookAutomation, CallsAndTheirRetries) {
  struct Case {
    const char* name;
    json fault;
    std::string want;  // "" for success
    int sleeps;
    int lookups;
  };
  const Case cases[] = {
      {"busy 60 times", {{"busy", 60}}, "", 60, 1},
      {"busy 61 times", {{"busy", 61}}, "Call was rejected by callee.", 60, 1},
      {"retry later", {{"busy", 3}, {"retryLater", true}}, "", 3, 1},
      {"exception record", {{"exception", "Body cannot be read"}}, "Body cannot be read", 0, 1},
      {"no message", {{"hresult", "0x8004010F"}}, "0x8004010f", 0, 1},
      {"described", {{"hresult", "0x80004005"}, {"description", "The store is offline."}}, "The store is offline.", 0, 1},
      {"unknown member", {{"unknown", true}}, "Unknown name.", 0, 1},
  };
  for (const auto& c : cases) {
    OutlookFixture f(json{{"folders", {{"6", {{"items", {mail_item("AB", "2025-03-02T09:00:00", {{"faults", {{"Body", c.fault}}}})}}}}}}});
    ComThread com;
    auto app = attach_outlook();
    ASSERT_TRUE(app);
    DispatchCache cache;
    auto ns = call_object(cache, app->get(), ObjectKind::Application, "GetNamespace", {text_variant("MAPI")});
    ASSERT_TRUE(ns);
    auto item = call_object(cache, ns->get(), ObjectKind::Namespace, "GetItemFromID", {text_variant("AB")});
    ASSERT_TRUE(item);
    auto body = dispatch_invoke(cache, item->get(), ObjectKind::Mail, "Body", kCallFlags, {});
    EXPECT_EQ(body ? "" : com_error_text(body.error()), c.want) << c.name;
    if (body) {
      EXPECT_EQ(variant_text(body->get()), "Hello");
    }
    EXPECT_EQ(*f.sleeps, c.sleeps) << c.name;
    EXPECT_EQ(f.outlook->count("lookup Body"), c.lookups) << c.name;
  }
}

TEST(OutlookAutomation, StaleIdAndEmptyResults) {
  json fixture = {{"folders",
                   {{"6", {{"items", {mail_item("AB", "2025-03-02T09:00:00", {{"faults", {{"Subject", {{"stale", true}}}}}})}},
                           {"faults", {{"Restrict", {{"nothing", true}}}}}}}}}};
  OutlookFixture f(fixture);
  ComThread com;
  auto app = attach_outlook();
  DispatchCache cache;
  auto ns = call_object(cache, app->get(), ObjectKind::Application, "GetNamespace", {text_variant("MAPI")});
  auto item = call_object(cache, ns->get(), ObjectKind::Namespace, "GetItemFromID", {text_variant("AB")});
  // The second call finds its cached id stale and looks it up once more.
  for (int i = 0; i < 3; ++i) {
    auto subject = dispatch_invoke(cache, item->get(), ObjectKind::Mail, "Subject", kCallFlags, {});
    ASSERT_TRUE(subject) << i;
    EXPECT_EQ(variant_text(subject->get()), "Mail AB");
  }
  EXPECT_EQ(f.outlook->count("lookup Subject"), 2);

  auto items = default_folder_items(cache, ns->get(), 6);
  ASSERT_TRUE(items);
  auto restricted = call_object(cache, items->get(), ObjectKind::Items, "Restrict", {text_variant("[Complete] = False")});
  ASSERT_FALSE(restricted);
  EXPECT_EQ(com_error_text(restricted.error()), "Restrict returned nothing");
}

TEST(OutlookAutomation, Attaching) {
  struct Case {
    const char* name;
    json fixture;
    OutlookFailure::Kind kind;
    std::string text;
  };
  const Case cases[] = {
      {"no Outlook at all", nullptr, OutlookFailure::NotRunning, ""},
      {"not running", {{"running", false}}, OutlookFailure::NotRunning, ""},
      {"no class", {{"classFault", "0x800401F3"}}, OutlookFailure::NotRunning, ""},
      {"interface refused", {{"queryFault", "0x80004002"}}, OutlookFailure::Failed, "No such interface supported"},
      {"null interface", {{"queryNull", true}}, OutlookFailure::Failed, "Invalid pointer"},
  };
  for (const auto& c : cases) {
    OutlookFixture f(c.fixture);
    ComThread com;
    auto attached = attach_outlook();
    ASSERT_FALSE(attached) << c.name;
    EXPECT_EQ(attached.error().kind, c.kind) << c.name;
    EXPECT_EQ(attached.error().text, c.text) << c.name;
  }
  {
    OutlookFixture f(json{{"running", false}, {"elevated", true}});
    EXPECT_EQ(outlook_unreachable_message("default"), kAdministratorText);
  }
  EXPECT_EQ(outlook_unreachable_message("default"), "default");
}

// The stand-in refuses and records what a real object model would not take, so the code cannot
// pass its tests by agreeing with it on a mistake.
TEST(OutlookStandIn, RecordsConventionBreaches) {
  auto outlook = std::make_shared<FakeOutlook>(json{{"folders", {{"6", {{"items", json::array()}}}}}});
  FakeOutlook::install(outlook);
  IDispatch* leaked = nullptr;
  {
    ComThread com;
    auto app = attach_outlook();
    ASSERT_TRUE(app);
    DispatchCache cache;
    auto ns = call_object(cache, app->get(), ObjectKind::Application, "GetNamespace", {text_variant("MAPI")});
    auto items = default_folder_items(cache, ns->get(), 6);
    ASSERT_TRUE(items);
    DISPID sort_id = 0;
    const char16_t* names[] = {u"Sort"};
    ASSERT_EQ(items->get()->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &sort_id), S_OK);
    // Arguments in source order instead of last first.
    VARIANT in_order[] = {text_variant("[ReceivedTime]"), bool_variant(true)};
    DISPPARAMS params{in_order, 2, nullptr, 0};
    VARIANT result;
    EXPECT_EQ(items->get()->Invoke(sort_id, IID_NULL, LOCALE_USER_DEFAULT, kCallFlags, &params, &result, nullptr, nullptr),
              DISP_E_TYPEMISMATCH);
    // A property put without its named argument, and a call with the method flag alone.
    VARIANT flag[] = {bool_variant(true)};
    DISPPARAMS put{flag, 1, nullptr, 0};
    const char16_t* include[] = {u"IncludeRecurrences"};
    DISPID include_id = 0;
    items->get()->GetIDsOfNames(IID_NULL, include, 1, LOCALE_USER_DEFAULT, &include_id);
    EXPECT_EQ(items->get()->Invoke(include_id, IID_NULL, LOCALE_USER_DEFAULT, kPutFlags, &put, &result, nullptr, nullptr),
              DISP_E_PARAMNOTFOUND);
    VARIANT reversed[] = {bool_variant(true), text_variant("[ReceivedTime]")};
    DISPPARAMS good{reversed, 2, nullptr, 0};
    EXPECT_EQ(items->get()->Invoke(sort_id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &good, &result, nullptr, nullptr),
              S_OK);
    // A call from a thread that did not create the object.
    std::thread([&] {
      ComThread other;
      EXPECT_EQ(items->get()->Invoke(sort_id, IID_NULL, LOCALE_USER_DEFAULT, kCallFlags, &good, &result, nullptr, nullptr),
                RPC_E_WRONG_THREAD);
    }).join();
    // A reference still held when the thread releases.
    leaked = app->get();
    leaked->AddRef();
  }
  leaked->Release();
  EXPECT_EQ(outlook->violations(), (std::vector<std::string>{
                                       "arguments of Sort in the wrong order or of the wrong type",
                                       "property put of IncludeRecurrences without its named argument",
                                       "Sort called with flags 1",
                                       "Invoke on Items from another thread than its own",
                                       "1 references still held when the thread released",
                                   }));
  FakeOutlook::install(nullptr);
}

// ---------------------------------------------------------------- the day reader

// Monday 3 March 2025, 10:00 local.
ReaderConfig test_config(std::shared_ptr<platform::FakeWaitClock> clock = std::make_shared<platform::FakeWaitClock>()) {
  ReaderConfig config;
  config.clock = clock;
  config.deadline = milliseconds(600);
  config.wall_now = [] { return local_time(2025, 3, 3, 10, 0, 0); };
  return config;
}

json appointment(const char* id, const char* start, const char* end, json extra = json::object()) {
  json item = {{"EntryID", id},      {"Subject", std::string("Event ") + id}, {"Start", {{"date", start}}},
               {"End", {{"date", end}}}, {"AllDayEvent", false}, {"Location", nullptr}, {"Body", "notes"}};
  item.update(extra);
  return item;
}

json day_fixture() {
  std::string long_body(2499, 'x');
  json emoji_body = json::array();
  for (char c : long_body) emoji_body.push_back(static_cast<int>(c));
  emoji_body.push_back(0xD83D);
  emoji_body.push_back(0xDE00);
  for (int i = 0; i < 3; ++i)
    for (char c : std::string(" https://a.example")) emoji_body.push_back(static_cast<int>(c));
  return {
      {"folders",
       {{"9",
         {{"items",
           {appointment("LATE", "2025-03-02T22:00:00", "2025-03-03T01:00:00"),
            appointment("EDGE", "2025-03-10T00:00:00", "2025-03-10T01:00:00"),
            appointment("OLD", "2025-03-01T09:00:00", "2025-03-01T10:00:00"),
            appointment("DAILY", "2025-03-01T08:30:00", "2025-03-01T08:45:00",
                        {{"recurrence", {{"everyDays", 1}, {"count", 20}}}}),
            appointment("LONG", "2025-03-04T09:00:00", "2025-03-04T10:00:00", {{"Body", {{"utf16", json(std::vector<int>(401, 'b'))}}}}),
            appointment("BROKEN", "2025-03-04T11:00:00", "2025-03-04T12:00:00",
                        {{"faults", {{"Location", {{"hresult", "0x80004005"}}}}}})}}}},
        {"6",
         {{"items",
           {mail_item("M1", "2025-03-03T08:00:00"), mail_item("RR", "2025-03-03T07:00:00", {{"Class", 46}}),
            mail_item("NOBODY", "2025-03-02T08:00:00", {{"faults", {{"Body", {{"hresult", "0x80004005"}}}}}}),
            mail_item("FLAG", "2025-03-01T08:00:00", {{"FlagStatus", 2}}),
            mail_item("DUE", "2025-02-28T08:00:00", {{"FlagStatus", 2}, {"TaskDueDate", {{"date", "2025-03-06T00:00:00"}}}}),
            mail_item("EMOJI", "2025-02-27T08:00:00", {{"Body", {{"utf16", emoji_body}}}}),
            mail_item("NEWS", "2025-02-26T08:00:00", {{"Body", "Click to unsubscribe"}}),
            mail_item("OLDMAIL", "2025-02-17T09:00:00")}}}},
        {"13",
         {{"items",
           {{{"EntryID", "T1"}, {"Subject", "Sign form"}, {"DueDate", {{"ole", 949998}}}, {"Complete", false}},
            {{"EntryID", "T2"}, {"Subject", "Revise"}, {"DueDate", {{"date", "2025-03-05T00:00:00"}}}, {"Complete", false}},
            {{"EntryID", "T3"}, {"Subject", "Done"}, {"DueDate", {{"date", "2025-03-05T00:00:00"}}}, {"Complete", true}}}}}}}}};
}

TEST(OutlookReader, ReadsTheDay) {
  OutlookFixture f(day_fixture());
  auto day = read_outlook(test_config());
  ASSERT_TRUE(day) << day.error();
  std::vector<std::string> events;
  for (const auto& e : day->events) events.push_back(e.id);
  // By start, each occurrence of the daily series with its own id; the entry at the window's end is out.
  std::vector<std::string> want = {"LATE|2025-03-02T22:00:00"};
  for (int d = 3; d <= 9; ++d) {
    want.push_back(fmt::format("DAILY|2025-03-{:02}T08:30:00", d));
    if (d == 4) want.push_back("LONG|2025-03-04T09:00:00");
  }
  EXPECT_EQ(events, want);
  auto long_event = std::find_if(day->events.begin(), day->events.end(), [](const Event& e) { return e.id.starts_with("LONG"); });
  EXPECT_EQ(long_event->body, std::string(400, 'b'));
  EXPECT_EQ(day->events[0].location, "");

  std::vector<std::string> mails;
  for (const auto& m : day->mails) mails.push_back(m.entryId);
  EXPECT_EQ(mails, (std::vector<std::string>{"M1", "NOBODY", "FLAG", "DUE", "EMOJI", "NEWS"}));
  const auto& nobody = day->mails[1];
  EXPECT_EQ(nobody.body, "");
  EXPECT_EQ(nobody.links, 0u);
  EXPECT_FALSE(nobody.bulk);
  EXPECT_TRUE(day->mails[2].flagged);
  EXPECT_EQ(day->mails[2].taskDue, std::nullopt);  // year 4501: no due date
  EXPECT_EQ(day->mails[3].taskDue, "2025-03-06");
  EXPECT_EQ(day->mails[4].body, std::string(2499, 'x'));
  EXPECT_EQ(day->mails[4].links, 3u);
  EXPECT_TRUE(day->mails[5].bulk);
  EXPECT_EQ(day->mails[0].received, "2025-03-03T08:00:00");
  EXPECT_TRUE(day->mails[0].unread);

  ASSERT_EQ(day->tasks.size(), 2u);
  EXPECT_EQ(day->tasks[0], (OutlookTask{"T1", "Sign form", std::nullopt}));
  EXPECT_EQ(day->tasks[1], (OutlookTask{"T2", "Revise", "2025-03-05"}));
}

TEST(OutlookReader, FailuresAndLocales) {
  json no_calendar = day_fixture();
  no_calendar["folders"].erase("9");
  json no_tasks = day_fixture();
  no_tasks["folders"].erase("13");
  json us = day_fixture();
  us["locale"] = {{"shortDate", "M/d/yyyy"}, {"shortTime", "h:mm tt"}};
  json no_picture = day_fixture();
  no_picture["locale"] = {{"shortDate", "yyyy-MM-dd"}, {"shortTime", ""}};
  json bad_init = day_fixture();
  bad_init["initializeFault"] = "0x80010106";
  struct Case {
    const char* name;
    json fixture;
    std::string error;  // "" for a read
  };
  const Case cases[] = {
      {"no calendar", no_calendar, "Outlook did not answer: The attempted operation failed.  An object could not be found."},
      {"no tasks", no_tasks, ""},
      {"US pictures", us, ""},
      {"no time picture", no_picture, ""},
      {"COM will not start", bad_init, "Outlook did not answer: COM would not start (0x80010106)"},
      {"not running", json{{"running", false}}, kOutlookClosedText},
      {"not running, elevated", json{{"running", false}, {"elevated", true}}, kAdministratorText},
      {"no Outlook", nullptr, kOutlookClosedText},
  };
  for (const auto& c : cases) {
    OutlookFixture f(c.fixture);
    auto day = read_outlook(test_config());
    EXPECT_EQ(day ? "" : day.error(), c.error) << c.name;
    if (day) {
      EXPECT_EQ(day->mails.size(), 6u) << c.name;
      EXPECT_EQ(day->tasks.size(), std::string(c.name) == "no tasks" ? 0u : 2u) << c.name;
    }
  }
  EXPECT_EQ(filter_time_text(sys_days(year(2025) / 3 / 3), 13 * 3600 + 5 * 60 + 59), "03/03/2025 13:05");
}

TEST(OutlookReader, CallersShareOneStuckWorker) {
  json fixture = day_fixture();
  fixture["application"] = {{"faults", {{"GetNamespace", {{"hang", true}}}}}};
  OutlookFixture f(fixture);
  auto clock = std::make_shared<platform::FakeWaitClock>();
  const ReaderConfig config = test_config(clock);

  auto first = std::async(std::launch::async, [&] { return read_outlook(config); });
  f.outlook->wait_until_hung();
  clock->wait_for_waiters(1);
  clock->advance(milliseconds(100));
  auto second = std::async(std::launch::async, [&] { return read_outlook(config); });
  clock->wait_for_waiters(2);
  // 600 ms after the run began both give up: the second caller, who came 100 ms late, waits only 500 ms.
  clock->advance(milliseconds(500));
  ASSERT_EQ(first.wait_for(seconds(30)), std::future_status::ready);
  ASSERT_EQ(second.wait_for(seconds(30)), std::future_status::ready);
  EXPECT_EQ(first.get().error(), kOutlookTimeOutText);
  EXPECT_EQ(second.get().error(), kOutlookTimeOutText);
  // The worker is still stuck: a third caller is answered at once, and no second worker starts.
  EXPECT_EQ(read_outlook(config).error(), kOutlookTimeOutText);
  EXPECT_EQ(f.outlook->count("attach"), 1);

  f.outlook->release_hangs();
  wait_for_outlook_reader_idle();
  auto after = read_outlook(config);
  EXPECT_TRUE(after) << after.error();
  EXPECT_EQ(f.outlook->count("attach"), 2);
}

TEST(OutlookReader, SampleFixtureStaysCurrent) {
  std::ifstream in(std::string(ORVANE_FAKES_DIR) + "/outlook/day.json");
  OutlookFixture f(json::parse(in));
  ReaderConfig config = test_config();
  config.wall_now = [] { return system_clock::now(); };
  auto day = read_outlook(config);
  ASSERT_TRUE(day) << day.error();
  EXPECT_EQ(day->events.size(), 2u);  // the exam and this week's football
  EXPECT_EQ(day->mails.size(), 2u);
  EXPECT_EQ(day->tasks.size(), 1u);
}

// ---------------------------------------------------------------- the mail opener

OpenerConfig opener_config(std::shared_ptr<platform::FakeWaitClock> clock = std::make_shared<platform::FakeWaitClock>()) {
  OpenerConfig config;
  config.clock = clock;
  return config;
}

TEST(MailOpener, IdCheck) {
  struct Case {
    std::string id;
    bool ok;
  };
  const Case cases[] = {{"00000000AB12cdef", true}, {"", false},           {"AB 12", false}, {"AB-12", false},
                        {std::string(1024, 'f'), true}, {std::string(1025, 'f'), false}, {"ABCDEFG", false}};
  for (const auto& c : cases) EXPECT_EQ(is_email_id(c.id), c.ok) << c.id.size();
  testing::TestApp t;
  EXPECT_EQ(open_email(t.app, "not hex", opener_config()).error(), "That doesn't look like an Outlook email id.");
}

TEST(MailOpener, Outcomes) {
  json inbox = day_fixture();
  json bad_init = inbox;
  bad_init["initializeFault"] = "0x80010106";
  json display_fails = inbox;
  display_fails["folders"]["6"]["items"][0]["faults"] = {{"Display", {{"exception", "The item has been moved or deleted."}}}};
  json no_inspector = inbox;
  no_inspector["folders"]["6"]["items"][0]["faults"] = {{"GetInspector", {{"hresult", "0x80004005"}}}};
  struct Case {
    const char* name;
    json fixture;
    std::string id;
    std::string error;  // "" for opened
  };
  const Case cases[] = {
      {"opens", inbox, "M1", ""},
      {"window not raised", no_inspector, "M1", ""},
      {"deleted mail", inbox, "ABCD", "Outlook couldn't open that email: The message you specified cannot be found."},
      {"display fails", display_fails, "M1", "Outlook couldn't open that email: The item has been moved or deleted."},
      {"COM will not start", bad_init, "M1", "Outlook couldn't open that email: COM would not start (0x80010106)"},
      {"not running", json{{"running", false}}, "M1",
       "Classic Outlook isn't open. Open it, let it finish signing in, then try again."},
      {"elevated", json{{"running", false}, {"elevated", true}}, "M1", kAdministratorText},
  };
  for (const auto& c : cases) {
    OutlookFixture f(c.fixture);
    auto status = open_email_blocking(c.id, opener_config());
    wait_for_open_email_idle();
    EXPECT_EQ(status ? "" : status.error(), c.error) << c.name;
    if (status && f.outlook) {
      EXPECT_EQ(f.outlook->count("Display " + c.id), 1) << c.name;
      EXPECT_EQ(f.outlook->count("Activate " + c.id), std::string(c.name) == "opens" ? 1 : 0) << c.name;
    }
  }
}

TEST(MailOpener, BusyAndTimeOut) {
  json fixture = day_fixture();
  fixture["folders"]["6"]["items"][0]["faults"] = {{"Display", {{"hang", true}}}};
  OutlookFixture f(fixture);
  auto clock = std::make_shared<platform::FakeWaitClock>();
  const OpenerConfig config = opener_config(clock);
  auto first = std::async(std::launch::async, [&] { return open_email_blocking("M1", config); });
  f.outlook->wait_until_hung();
  // A second click while the first is waiting: busy at once.
  EXPECT_EQ(open_email_blocking("M2", config).error(),
            "Outlook is busy — clear any box that's open in Outlook, then try again.");
  clock->wait_for_waiters(1);
  clock->advance(seconds(15));
  ASSERT_EQ(first.wait_for(seconds(30)), std::future_status::ready);
  EXPECT_EQ(first.get().error(), kOutlookTimeOutText);
  // Still busy after the time-out until the stuck worker ends.
  EXPECT_FALSE(open_email_blocking("M1", config));
  f.outlook->release_hangs();
  wait_for_open_email_idle();
  EXPECT_TRUE(open_email_blocking("M1", config));
  EXPECT_EQ(f.outlook->count("Display M1"), 2);
}

// ---------------------------------------------------------------- end to end through the dispatcher

TEST(OutlookCommands, DayContextAndOpenEmail) {
  json fixture = day_fixture();
  fixture["folders"]["6"]["items"][0]["EntryID"] = "00AB";
  fixture["folders"]["6"]["items"][0]["Body"] = "Please hand in your essay by Friday";
  OutlookFixture f(fixture);
  testing::TestApp t;
  t.clock->set(local_time(2025, 3, 3, 10, 0, 0));
  ASSERT_TRUE(save_settings(t.app, Settings{}));
  Dispatcher d(t.app);
  const ReaderConfig config = test_config();
  register_today_commands(d, [config] { return read_outlook(config); });
  register_outlook_commands(d);

  auto day = testing::TestApp::call(d, "day_context", {{"refresh", false}});
  ASSERT_TRUE(day.ok) << day.value;
  EXPECT_EQ(day.value["mailsScanned"], 6);
  std::vector<std::string> deadlines;
  for (const auto& deadline : day.value["deadlines"]) deadlines.push_back(deadline["id"].get<std::string>() + " " + deadline["date"].get<std::string>());
  EXPECT_EQ(deadlines, (std::vector<std::string>{"task:T2 2025-03-05", "flag:DUE 2025-03-06", "mail:00AB 2025-03-07"}));
  EXPECT_TRUE(day.value["emails"].contains("00AB"));

  auto opened = testing::TestApp::call(d, "open_email", {{"id", "00AB"}});
  wait_for_open_email_idle();
  EXPECT_TRUE(opened.ok) << opened.value;
  EXPECT_TRUE(opened.value.is_null());
  EXPECT_EQ(f.outlook->count("Display 00AB"), 1);
}

}  // namespace
}  // namespace orvane
