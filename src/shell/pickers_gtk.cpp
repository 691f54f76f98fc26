/*
 * Runs GTK file and folder choosers on a thread of their own for browser mode, and offers the
 * chooser helpers that the desktop window also uses. A caller of pick queues a PickTask on that
 * thread's main loop with g_idle_add and blocks on the task's future. showNativeChooser builds the
 * native dialog there, and onResponse passes the chosen path, or the empty text on cancel, to
 * finish, which answers the future. The mutex guards pending_, each task's answered flag and
 * closed_, so close, finish and answerPending each answer a task at most once. gtkThreadPickers
 * hands the pickers out only after start succeeds, and the destructor stops the loop and joins the
 * thread.
 */
#include "shell/pickers.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <signal.h>

#include <cctype>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

namespace dorvane {
namespace {

// Lives from the dialog's show until its response; onResponse frees it and drops the dialog's
// reference.
struct ChooserState {
  GtkFileChooserNative* chooser;
  std::function<void(std::string)> done;
};

// Runs once per dialog response on the GTK thread; any response other than accept, such as cancel
// or dismissing the dialog, yields the empty path.
void onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* state = static_cast<ChooserState*>(data);
  std::string path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = name;
      g_free(name);
    }
  }
  // done is moved out before state is deleted, so the callback still exists when it runs after the
  // cleanup.
  auto done = std::move(state->done);
  g_object_unref(state->chooser);
  delete state;
  done(std::move(path));
}

// A task for the pickers' GTK thread, with the promise its caller waits on.
struct PickTask {
  // The pickers whose finish is called by this task's chooser callback.
  class GtkThreadPickers* owner;
  std::string title;
  bool folder;
  std::vector<FileFilter> filters;
  // Taken from the StartFolder callback on the caller's thread when the task is made; empty when
  // there is no callback.
  std::string startFolder;
  // Non-empty with folder false makes a save dialog offering this name.
  std::string saveName;
  std::promise<std::string> answer;
  bool answered = false;  // guarded by the owner's mutex
};

class GtkThreadPickers final : public DesktopPickers {
 public:
  explicit GtkThreadPickers(StartFolder startFolder) : startFolder_(std::move(startFolder)) {}

  // Blocks until the thread has either initialised GTK or failed to. ready may be captured by
  // reference because start does not return before the thread has set it. On failure the thread
  // has already returned, so it is joined here and ok_ stays false, which makes the destructor
  // skip the shutdown.
  bool start() {
    std::promise<bool> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] {
      // The ending signals belong to the shell's waiter thread; this thread
      // must not take them.
      sigset_t signals;
      sigemptyset(&signals);
      for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGPIPE}) sigaddset(&signals, sig);
      // The mask is per thread; threads started from this one inherit it.
      pthread_sigmask(SIG_BLOCK, &signals, nullptr);
      // This thread owns GTK and the default main context: browser mode has no
      // other user of either.
      preferPortalChooser();
      if (!gtk_init_check(nullptr, nullptr)) {
        ready.set_value(false);
        return;
      }
      loop_ = g_main_loop_new(nullptr, FALSE);
      ready.set_value(true);
      // Runs until the destructor's idle callback quits it; pick's idle callbacks run here.
      g_main_loop_run(loop_);
      // After the loop ends, no chooser can answer, so every caller still waiting is answered
      // here.
      answerPending();
      g_main_loop_unref(loop_);
    });
    ok_ = started.get();
    if (!ok_) thread_.join();
    return ok_;
  }

  ~GtkThreadPickers() override {
    // Without a running loop there is nothing to quit or join.
    if (!ok_) return;
    // Answers every waiting caller first, so no pick is still blocked when the thread is stopped.
    close();
    // The quit goes through an idle callback so that g_main_loop_quit runs on the GTK thread.
    g_idle_add(
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
  }

  bool available() override { return ok_; }

  // Answers each waiting caller with the empty text and refuses later picks. Open choosers stay on
  // screen; their tasks stay in pending_, so finish still frees them, and the answered flag drops
  // their late answers.
  void close() override {
    std::lock_guard lock(mu_);
    closed_ = true;
    for (PickTask* t : pending_) {
      if (!t->answered) t->answer.set_value("");
      t->answered = true;
    }
  }

 private:
  // Runs on the caller's thread and blocks until the chooser answers, close answers empty, or the
  // loop ends. From here the task is owned by pending_ until finish or answerPending deletes it;
  // when already closed it is deleted at once and the empty text is returned.
  std::string pick(std::string_view title, bool folder, const std::vector<FileFilter>& filters,
                   std::string_view saveName) override {
    auto* task = new PickTask{this, std::string(title), folder, filters,
                              startFolder_ ? startFolder_() : std::string(), std::string(saveName), {}};
    auto answer = task->answer.get_future();
    {
      std::lock_guard lock(mu_);
      if (closed_) {
        delete task;
        return "";
      }
      pending_.push_back(task);
    }
    // Everything about the dialog happens on the GTK thread; the task pointer is the only data
    // passed.
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* t = static_cast<PickTask*>(data);
          // A null parent: the dialog is not tied to any window.
          showNativeChooser(nullptr, t->title, t->folder, t->filters, t->startFolder,
                            [t](std::string path) { t->owner->finish(t, std::move(path)); },
                            t->saveName);
          return G_SOURCE_REMOVE;
        },
        task);
    return answer.get();
  }

  // On the GTK thread.
  void finish(PickTask* task, std::string path) {
    // The task leaves pending_ before it is deleted, so answerPending cannot reach a freed task;
    // an answer already given by close is kept.
    std::lock_guard lock(mu_);
    std::erase(pending_, task);
    if (!task->answered) task->answer.set_value(std::move(path));
    delete task;
  }

  // On the GTK thread as it ends: nobody is left to answer the open choosers.
  void answerPending() {
    std::lock_guard lock(mu_);
    for (PickTask* t : pending_) {
      if (!t->answered) t->answer.set_value("");
      delete t;
    }
    pending_.clear();
  }

  const StartFolder startFolder_;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  bool ok_ = false;
  std::mutex mu_;
  bool closed_ = false;
  std::vector<PickTask*> pending_;
};

}  // namespace

// True when an X11 or a Wayland display is named in the environment; an empty value counts as
// unset.
bool displayNamed() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

// Makes GTK's glob patterns match either case by turning each ASCII letter into a bracket class:
// "*.Png" becomes "*.[pP][nN][gG]". Other characters, including bytes of 0x80 and above, pass
// through unchanged.
std::string caseInsensitivePattern(std::string_view pattern) {
  std::string out;
  for (const char c : pattern) {
    const auto u = static_cast<unsigned char>(c);
    // The u < 0x80 test stops a locale that counts high bytes as letters from splitting multibyte
    // UTF-8 characters.
    if (std::isalpha(u) && u < 0x80) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

void preferPortalChooser() {
  // A GTK_USE_PORTAL that is already set is left as it is.
  if (std::getenv("GTK_USE_PORTAL")) return;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // Without a session bus there is no portal to ask.
  if (!bus) return;
  // Asking for the chooser interface's version starts the portal when it is
  // installed but not yet running, and fails quickly when there is none.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.freedesktop.portal.FileChooser", "version"), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
  // Only a reply makes GTK prefer the portal; a failed call or the 3000 ms timeout leaves the
  // variable unset.
  if (reply) {
    g_setenv("GTK_USE_PORTAL", "1", FALSE);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
}

// Shows the chooser without blocking and must run on the thread that owns GTK; done is called
// later from onResponse with the path or the empty text. folder wins over saveName: a save dialog
// needs folder false and a non-empty saveName.
void showNativeChooser(GtkWindow* parent, const std::string& title, bool folder,
                       const std::vector<FileFilter>& filters, const std::string& startFolder,
                       std::function<void(std::string)> done, const std::string& saveName) {
  const bool save = !folder && !saveName.empty();
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), parent,
      folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
             : (save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN),
      folder ? "_Select" : (save ? "_Save" : "_Open"), "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  // Local only, so gtk_file_chooser_get_filename in onResponse yields a local path.
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
  if (!startFolder.empty()) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), startFolder.c_str());
  }
  // The name after the folder: the folder is where the name is offered.
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), saveName.c_str());
  }
  for (const FileFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.displayName.c_str());
    size_t start = 0;
    // Splits the pattern at ';': "*.jpg;*.jpeg" gives "*.jpg" (end 5), then "*.jpeg" (end 12),
    // then start 13 ends the loop. The <= lets the last piece be read, and empty pieces are
    // skipped, so an empty pattern adds none.
    while (start <= f.pattern.size()) {
      size_t end = f.pattern.find(';', start);
      if (end == std::string::npos) end = f.pattern.size();
      const std::string one = f.pattern.substr(start, end - start);
      if (!one.empty()) gtk_file_filter_add_pattern(filter, caseInsensitivePattern(one).c_str());
      start = end + 1;
    }
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
  }
  // Freed by onResponse, which also releases the dialog.
  auto* state = new ChooserState{chooser, std::move(done)};
  g_signal_connect(chooser, "response", G_CALLBACK(onResponse), state);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

std::unique_ptr<DesktopPickers> gtkThreadPickers(StartFolder startFolder) {
  // Returns null without a named display or when GTK cannot initialise, so the caller has no
  // desktop pickers.
  if (!displayNamed()) return nullptr;
  auto pickers = std::make_unique<GtkThreadPickers>(std::move(startFolder));
  if (!pickers->start()) return nullptr;
  return pickers;
}

// On GTK builds the desktop pickers are the threaded GTK ones.
std::unique_ptr<DesktopPickers> desktopPickers(StartFolder startFolder) {
  return gtkThreadPickers(std::move(startFolder));
}

}  // namespace dorvane
