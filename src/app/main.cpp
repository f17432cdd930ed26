// The program entry: the program's own task runtime, entered on the main thread, then the
// application assembled around the framework and its event loop.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "app/app.hpp"
#include "app/app_context.hpp"
#include "commands/dispatcher.hpp"
#include "core/log.hpp"
#include "core/runtime.hpp"
#include "framework/embedded.hpp"
#include "framework/plugins.hpp"
#include "links/deep_link_state.hpp"

namespace {

constexpr std::size_t kStartupStack = 8 * 1024 * 1024;

// Carries the result out of the start-up thread. The creator reads it only after the join, so it
// needs no lock.
struct ContextJob {
  std::optional<framework::AppContext> context;
  bool failed = false;
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    // An exception must not leave a thread's start function, as that would terminate the process;
    // it is turned into a flag that the waiting thread reports.
    job->context.emplace(
        build_app_context(embedded::assets(), embedded::script_hashes(), embedded::page_hashes()));
  } catch (...) {
    job->failed = true;
  }
  return nullptr;
}

// Ends the process with status 101 without running destructors or exit handlers, hence the
// explicit flush of the open output streams.
[[noreturn]] void fatal(const char* what, const char* detail) {
  std::fprintf(stderr, "%s%s\n", what, detail);
  std::fflush(nullptr);
  std::_Exit(101);
}

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
framework::AppContext context_on_startup_thread() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The pthread calls return their error code instead of setting errno, so rc is carried from step
  // to step and handed to strerror.
  int rc = pthread_attr_setstacksize(&attr, kStartupStack);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("unable to create thread with 8MiB stack: ", std::strerror(rc));
  pthread_setname_np(thread, "app-context");
  // The job lives on this stack frame and the thread writes to it, so this function must not
  // return before the join.
  pthread_join(thread, nullptr);
  if (job.failed || !job.context) {
    fatal("the generated application context failed during its creation", "");
  }
  return std::move(*job.context);
}

void run() {
  framework::Builder builder;
  builder.plugin(framework::deep_link_plugin())
      .plugin(framework::dialog_plugin())
      .plugin(framework::http_plugin())
      .plugin(framework::updater_plugin());
  // Registered before setup, because the deep link handler installed there looks this state up.
  builder.manage(std::make_shared<PendingConfirmRun>());
  builder.setup(setup_app);
  builder.invoke_handler(dispatch_command);
  framework::AppContext ctx = context_on_startup_thread();
  const int status = framework::run(std::move(builder), std::move(ctx));
  std::fflush(nullptr);
  // Leaves without unwinding, so the runtime and its context in main are not destroyed; buffered
  // output is flushed just before for the same reason.
  std::_Exit(status);
}

}  // namespace

int main() {
  logging::init_from_env();
  // The optional lets construction sit inside the try block while the runtime lives on until the
  // process ends.
  std::optional<runtime::Runtime> rt;
  try {
    rt.emplace(runtime::kProgramThreads);
  } catch (const std::exception& e) {
    fatal("Failed building the Runtime", e.what());
  }
  // Has to precede run(), since setup_app takes its executor from the context entered on this
  // thread.
  RuntimeContext entered(rt->executor());
  run();
}
