#include "outlook/opener.hpp"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/app.hpp"
#include "core/dispatcher.hpp"
#include "core/executors.hpp"
#include "outlook/automation.hpp"
#include "outlook/reader.hpp"
#include "platform/os_error.hpp"

namespace orvane {

using namespace platform::com;

std::atomic<bool> OPEN_BUSY{false};

namespace {

constexpr const char* kBadIdText = "That doesn't look like an Outlook email id.";
constexpr const char* kBusyText = "Outlook is busy — clear any box that's open in Outlook, then try again.";
constexpr const char* kClosedText = "Classic Outlook isn't open. Open it, let it finish signing in, then try again.";

struct Outcome {
  bool opened = false;
  OutlookFailure failure;
};

// A one-shot channel from the worker to the waiting command.
struct Channel {
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<Outcome> outcome;
  bool closed = false;  // the worker ended
};

// Never destroyed: a detached worker may still be finishing while the process exits.
struct Idle {
  std::mutex mutex;
  std::condition_variable changed;
};
Idle& idle() {
  static Idle* the_idle = new Idle;
  return *the_idle;
}

Outcome open_in_outlook(const std::string& id) {
  DispatchCache cache;
  auto attached = attach_outlook();
  if (!attached) return {false, attached.error()};
  auto failed_with = [](const CallFailure& f) { return Outcome{false, {OutlookFailure::Failed, com_error_text(f)}}; };
  auto name_space = call_object(cache, attached->get(), ObjectKind::Application, "GetNamespace", {text_variant("MAPI")});
  if (!name_space) return failed_with(name_space.error());
  auto item = call_object(cache, name_space->get(), ObjectKind::Namespace, "GetItemFromID", {text_variant(id)});
  if (!item) return failed_with(item.error());
  auto shown = dispatch_invoke(cache, item->get(), ObjectKind::Mail, "Display", kCallFlags, {});
  if (!shown) return failed_with(shown.error());
  // The mail is already shown; raising its window is a courtesy.
  if (auto inspector = call_object(cache, item->get(), ObjectKind::Mail, "GetInspector", {}))
    (void)dispatch_invoke(cache, inspector->get(), ObjectKind::Inspector, "Activate", kCallFlags, {});
  return {true, {}};
}

void open_email_worker(std::string id, std::shared_ptr<Channel> channel) {
  pthread_setname_np(pthread_self(), "outlook-open");
  Outcome outcome;
  HRESULT started = CoInitializeEx(COINIT_APARTMENTTHREADED);
  if (failed(started)) {
    outcome = {false, {OutlookFailure::Failed, fmt::format("COM would not start ({})", hresult_hex(started))}};
  } else {
    outcome = open_in_outlook(id);
    CoUninitialize();
  }
  {
    std::lock_guard lock(channel->mutex);
    channel->outcome = std::move(outcome);
    channel->closed = true;
  }
  channel->arrived.notify_all();
  {
    std::lock_guard lock(idle().mutex);
    OPEN_BUSY.store(false);
  }
  idle().changed.notify_all();
}

}  // namespace

bool is_email_id(const std::string& id) {
  if (id.empty() || id.size() > kMaxEmailIdLength) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

Status open_email_blocking(const std::string& id, const OpenerConfig& config) {
  if (OPEN_BUSY.exchange(true)) return fail(kBusyText);
  (void)AllowSetForegroundWindow(ASFW_ANY);
  auto channel = std::make_shared<Channel>();
  try {
    std::thread(open_email_worker, id, channel).detach();
  } catch (const std::system_error& error) {
    {
      std::lock_guard lock(idle().mutex);
      OPEN_BUSY.store(false);
    }
    idle().changed.notify_all();
    return fail("Couldn't open the email: " + platform::os_error_text(error.code().value()));
  }
  const auto deadline = config.clock->now() + config.wait;
  std::unique_lock lock(channel->mutex);
  while (!channel->closed && config.clock->now() < deadline)
    config.clock->wait_until(lock, channel->arrived, deadline, [&] { return channel->closed; });
  if (!channel->outcome) return fail(kOutlookTimeOutText);
  const Outcome& outcome = *channel->outcome;
  if (outcome.opened) return {};
  if (outcome.failure.kind == OutlookFailure::NotRunning) return fail(outlook_unreachable_message(kClosedText));
  return fail("Outlook couldn't open that email: " + outcome.failure.text);
}

Result<Reply> open_email(App& app, const std::string& id, const OpenerConfig& config) {
  if (!is_email_id(id)) return fail(kBadIdText);
  auto opened = await_blocking<Status>(app.blocking.get(), [id, config] { return open_email_blocking(id, config); });
  if (!opened) return fail("The task opening the email stopped: " + opened.error());
  if (!*opened) return fail(opened->error());
  return Reply();
}

Result<Reply> open_email(App& app, const std::string& id) {
  static const OpenerConfig config;
  return open_email(app, id, config);
}

void wait_for_open_email_idle() {
  std::unique_lock lock(idle().mutex);
  idle().changed.wait(lock, [] { return !OPEN_BUSY.load(); });
}

void register_outlook_commands(Dispatcher& dispatcher) {
  dispatcher.add("open_email", Runs::task, {text_arg("id")},
                 [](App& app, const Args& args) { return open_email(app, args.text(0)); });
}

}  // namespace orvane
