/*
 * Runs the desktop window. GTK owns the main thread, the web view loads the embedded page from a
 * custom scheme, and the page's calls arrive as script messages that expect a reply. onCall checks
 * each call, counts it in inflight_ and runs it on a detached thread; replies, queued events and
 * picker requests all return to the main loop through g_idle_add, carrying a shared_ptr that keeps
 * the shell alive. close, triggered by the window, the page or a signal, sets closing_, answers
 * open pickers and quits gtk_main; run then shuts the app down and waits for the calls in flight.
 */
#include "shell/window.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "base/log.h"
#include "bridge/bridge.h"
#include "bridge/json_codec.h"
#include "platform/platform.h"
#include "base/embedded.h"
#include "shell/page.h"
#include "shell/pickers.h"

namespace dorvane {
namespace embedded {
std::string_view window_runtime_js();  // src/shell/window_runtime.js
}  // namespace embedded

namespace {

constexpr const char* kTitle = "Dorvane v7";
constexpr int kWidth = 1200;
constexpr int kHeight = 800;
constexpr const char* kScheme = "dorvane";
// The only page the web view may navigate to; decidePolicy compares prefixes with it.
constexpr const char* kPageUri = "dorvane://app/";
// The page is one self-contained file: it needs inline script and style and
// data: images, and nothing from anywhere else.
constexpr const char* kContentPolicy =
    "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
    "img-src data:; font-src data:; connect-src 'none'; media-src 'none'; object-src 'none'; "
    "frame-src 'none'; worker-src 'none'; base-uri 'none'; form-action 'none'";
// Progress events are superseded by the next; a page that falls this far
// behind loses the oldest, as in browser mode.
constexpr size_t kMaxQueuedEvents = 4096;
// Used twice at shutdown: as the app's grace for its operations and as the wait for calls still
// running.
constexpr auto kCloseGrace = std::chrono::seconds(3);


// Only these schemes are handed to the desktop's opener, and only on a user gesture.
bool isExternalLink(std::string_view uri) {
  return uri.starts_with("http://") || uri.starts_with("https://") || uri.starts_with("mailto:");
}

// The chooser's start folder: the configured scan root, or empty when there is no config.
std::string scanRoot(App& app) {
  auto cfg = app.conf();
  return cfg ? cfg->ScanRoot : std::string();
}

// Shared between pick's waiting thread, the idle callback and the chooser callback; answered, read
// and set under mu_, makes sure the promise is set once.
struct PendingPick {
  std::promise<std::string> answer;
  bool answered = false;
};

// Must be owned by a shared_ptr, as runWindowShell makes it, because emit, onCall and pick call
// shared_from_this to keep it alive across the main loop and the call threads.
class WindowShell final : public WindowContext, public std::enable_shared_from_this<WindowShell> {
 public:
  WindowShell(App& app, Bridge& bridge, const WindowShellOptions& options)
      : app_(app), bridge_(bridge), options_(options) {}

  // Runs on the thread where windowAvailable initialised GTK; the signal sources are added before
  // the window shows, so a signal from then on goes through close.
  Status run() {
    app_.startup(this, options_.configPath);
    page_ = pageWithRuntime(embedded::page_html(), embedded::window_runtime_js(),
                            bridge_.methodNames());
    createWindow();
    g_unix_signal_add(SIGINT, &WindowShell::onSignal, this);
    g_unix_signal_add(SIGTERM, &WindowShell::onSignal, this);
    g_unix_signal_add(SIGHUP, &WindowShell::onSignal, this);
    gtk_widget_show_all(window_);
    webkit_web_view_load_uri(view_, kPageUri);
    // Blocks until close calls gtk_main_quit.
    gtk_main();

    app_.shutdown(kCloseGrace);
    std::unique_lock lock(mu_);
    // Waits at most kCloseGrace; each call thread decrements inflight_ under mu_ and notifies at
    // zero.
    if (!callsDone_.wait_for(lock, kCloseGrace, [this] { return inflight_ == 0; })) {
      // A call that cannot be stopped (a long copy) still runs, and App must
      // not be destroyed under it; the stopped operations have ended their
      // transactions, so the program ends here.
      std::fflush(nullptr);
      // _Exit skips destructors and exit handlers, which is why the buffers are flushed just
      // before.
      std::_Exit(0);
    }
    return {};
  }

  // Called from any thread. Each event is encoded now as the text [name,args] and queued. Only the
  // first event after a flush schedules one, so a burst becomes one script; with 4096 queued, a
  // new event drops the oldest and the count stays at 4096.
  void emit(std::string_view name, nlohmann::json args) override {
    std::string item = "[" + encodeJson(nlohmann::json(std::string(name))) + "," +
                       encodeJson(args) + "]";
    std::lock_guard lock(mu_);
    if (closing_) return;
    events_.push_back(std::move(item));
    if (events_.size() > kMaxQueuedEvents) events_.pop_front();
    if (flushScheduled_) return;
    flushScheduled_ = true;
    // The heap shared_ptr keeps the shell alive until flushEvents frees it.
    g_idle_add(&WindowShell::flushEvents, new std::shared_ptr<WindowShell>(shared_from_this()));
  }

  void logError(std::string_view text) override {
    // logMu_ is separate from mu_, so logging never waits on the call and event state.
    std::lock_guard lock(logMu_);
    // File names may hold escape and bell bytes: never raw to the terminal.
    std::cerr << escapeControls(text) << std::endl;
  }

  std::string pickFolder(std::string_view title) override { return pick(title, true, {}); }

  std::string pickFile(std::string_view title, const std::vector<FileFilter>& filters) override {
    return pick(title, false, filters);
  }

  std::string pickSaveFile(std::string_view title, std::string_view name,
                           const std::vector<FileFilter>& filters) override {
    // An empty name yields the empty text without a dialog, because with an empty name pick would
    // show an open dialog instead of a save one.
    return name.empty() ? std::string() : pick(title, false, filters, name);
  }

  bool hasDesktopPickers() override { return true; }

 private:
  // --- window and web view (main thread) ---

  void createWindow() {
    WebKitWebContext* context = webkit_web_context_get_default();
    // Every dorvane: request is answered by servePage, with this shell as its data.
    webkit_web_context_register_uri_scheme(context, kScheme, &WindowShell::servePage, this,
                                           nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context), kScheme);
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(&WindowShell::onAutomation),
                       this);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // A null world name registers the handler in the page's main world.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "dorvane",
                                                                           nullptr);
    // The ::dorvane detail limits the signal to messages for this handler.
    g_signal_connect(content, "script-message-with-reply-received::dorvane",
                     G_CALLBACK(&WindowShell::onCall), this);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                         "user-content-manager", content,
                                         "is-controlled-by-automation",
                                         options_.automation ? TRUE : FALSE, nullptr));
    // The view keeps its own reference to the content manager, so this one is dropped.
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    // The inspector is on only when DORVANE_INSPECTOR is set, whatever its value.
    webkit_settings_set_enable_developer_extras(settings,
                                                std::getenv("DORVANE_INSPECTOR") != nullptr);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    const GdkRGBA white{1.0, 1.0, 1.0, 1.0};
    webkit_web_view_set_background_color(view_, &white);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&WindowShell::decidePolicy), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(&WindowShell::onContextMenu), nullptr);
    g_signal_connect(view_, "create", G_CALLBACK(&WindowShell::onCreate), nullptr);
    // window.close() of the page, or a WebDriver closing the window: the same
    // as the user closing it.
    g_signal_connect(view_, "close", G_CALLBACK(&WindowShell::onViewClose), this);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), kTitle);
    gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, kHeight);
    setIcon();
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // The window's close button goes through close instead of destroying the window.
    g_signal_connect(window_, "delete-event", G_CALLBACK(&WindowShell::onDelete), this);
  }

  // If the PNG fails to load, the window has no icon; the loader owns the pixbuf, so only the
  // loader is released.
  void setIcon() {
    const std::string_view png = embedded::icon_png();
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                                nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      gtk_window_set_icon(GTK_WINDOW(window_), gdk_pixbuf_loader_get_pixbuf(loader));
    }
    g_object_unref(loader);
  }

  static void servePage(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<WindowShell*>(data);
    const std::string_view path = webkit_uri_scheme_request_get_path(request);
    if (path != "/" && !path.empty()) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    GInputStream* stream =
        g_memory_input_stream_new_from_data(self->page_.data(), self->page_.size(), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, self->page_.size());
    webkit_uri_scheme_response_set_content_type(response, "text/html; charset=utf-8");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The header makes the page subject to kContentPolicy.
    soup_message_headers_append(headers, "Content-Security-Policy", kContentPolicy);
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  // The web view shows the page and nothing else: links to the web open in
  // the user's browser, everything else is refused.
  static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                               WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<WindowShell*>(data);
    // Responses are left to WebKit's default; only navigation and new-window requests are judged
    // here.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Only navigations within the page's URI are used; a new-window request, even to the page, is
    // ignored.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri.starts_with(kPageUri)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // A web or mailto link the user clicked opens through xdg-open; the view stays on the page
    // either way.
    if (isExternalLink(uri) && webkit_navigation_action_is_user_gesture(action)) {
      if (auto st = platform::spawnDetached({"xdg-open", uri}); !st) {
        self->logError("cannot open " + uri + ": " + st.error());
      }
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // new windows were refused by decidePolicy
  }

  // Keeps editing and copying; drops what would navigate or open windows.
  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                WebKitHitTestResult*, gpointer) {
    // Walks a copy of the list, because removing items from the menu changes the menu's own list.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* i = items; i; i = i->next) {
      auto* item = static_cast<WebKitContextMenuItem*>(i->data);
      switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
          webkit_context_menu_remove(menu, item);
          break;
        default:
          break;
      }
    }
    g_list_free(items);
    return webkit_context_menu_get_n_items(menu) == 0;  // TRUE: show nothing
  }

  static void onAutomation(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Dorvane");
    webkit_application_info_set_version(info, 7, 5, 1);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // WebDriver sessions are given the one existing view instead of a new one.
    g_signal_connect(session, "create-web-view", G_CALLBACK(&WindowShell::automationView), data);
  }

  static WebKitWebView* automationView(WebKitAutomationSession*, gpointer data) {
    return static_cast<WindowShell*>(data)->view_;
  }

  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<WindowShell*>(data)->close();
    // TRUE stops GTK's default handler from destroying the window.
    return TRUE;
  }

  static void onViewClose(WebKitWebView*, gpointer data) {
    static_cast<WindowShell*>(data)->close();
  }

  static gboolean onSignal(gpointer data) {
    static_cast<WindowShell*>(data)->close();
    // CONTINUE keeps the handler for a later signal, which close then ignores.
    return G_SOURCE_CONTINUE;
  }

  // Hides the window at once; run() then stops the operations after the loop.
  void close() {
    {
      std::lock_guard lock(mu_);
      // Only the first call acts; the window, the page and signals can each call close.
      if (closing_) return;
      closing_ = true;
      // Every waiting pick thread gets the empty text now, and the answered flag turns later
      // chooser answers into no-ops.
      for (auto& pick : picks_) {
        if (!pick->answered) pick->answer.set_value("");
        pick->answered = true;
      }
      picks_.clear();
    }
    gtk_widget_hide(window_);
    // Ends gtk_main in run, which then does the shutdown.
    gtk_main_quit();
  }

  // --- calls ---

  struct Reply {
    // Keeps the shell alive until deliverReply runs on the main loop.
    std::shared_ptr<WindowShell> shell;
    WebKitScriptMessageReply* reply;
    std::string body;
  };

  // Runs on the main loop for each message. A valid message is the JSON text [name, [arg, ...]];
  // any other shape, an unknown method or a closing shell is answered at once with an error
  // member, and a valid call is handed to a thread.
  static gboolean onCall(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<WindowShell*>(data);
    std::string name;
    nlohmann::json args;
    std::string problem;
    if (!jsc_value_is_string(value)) {
      problem = "malformed call";
    } else {
      gchar* text = jsc_value_to_string(value);
      auto call = decodeJson(text);
      g_free(text);
      if (!call || !call->is_array() || call->size() != 2 || !(*call)[0].is_string() ||
          !(*call)[1].is_array()) {
        problem = "malformed call";
      } else {
        name = (*call)[0].get<std::string>();
        args = std::move((*call)[1]);
        if (!self->bridge_.has(name)) problem = "unknown method " + name;
      }
    }
    {
      std::lock_guard lock(self->mu_);
      if (self->closing_) problem = "Dorvane is closing";
      // inflight_ grows under the same lock that reads closing_, so run's wait counts every call
      // that got past this check.
      if (problem.empty()) ++self->inflight_;
    }
    if (!problem.empty()) {
      answer(reply, encodeMember("error", problem));
      return TRUE;
    }
    // Kept alive here and released by deliverReply after the answer is given.
    webkit_script_message_reply_ref(reply);
    // The thread holds its own shared_ptr, so the shell outlives it even after run stops waiting.
    std::thread([shell = self->shared_from_this(), name = std::move(name), args = std::move(args),
                 reply] {
      CallOutcome out = shell->bridge_.callDecoded(name, args);
      std::string body = out.kind == CallOutcome::Kind::Ok ? std::move(out).takeBody()
                                                           : encodeMember("error", out.error);
      // The reply is given on the main loop; a failed call's body is an error member.
      g_idle_add(&WindowShell::deliverReply, new Reply{shell, reply, std::move(body)});
      std::lock_guard lock(shell->mu_);
      if (--shell->inflight_ == 0) shell->callsDone_.notify_all();
    }).detach();
    return TRUE;
  }

  // Replies are JSON text, so one JavaScript context of our own serves to
  // make the reply values; the page's context parses them.
  static void answer(WebKitScriptMessageReply* reply, const std::string& body) {
    // Static, so one context made on first use serves every reply.
    static JSCContext* const context = jsc_context_new();
    JSCValue* value = jsc_value_new_string(context, body.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }

  static gboolean deliverReply(gpointer data) {
    std::unique_ptr<Reply> r(static_cast<Reply*>(data));
    answer(r->reply, r->body);
    webkit_script_message_reply_unref(r->reply);
    return G_SOURCE_REMOVE;
  }

  // --- events ---

  static gboolean flushEvents(gpointer data) {
    // Frees, on return, the heap shared_ptr made by emit.
    std::unique_ptr<std::shared_ptr<WindowShell>> holder(
        static_cast<std::shared_ptr<WindowShell>*>(data));
    WindowShell& self = **holder;
    std::deque<std::string> batch;
    {
      std::lock_guard lock(self.mu_);
      // Cleared under the lock before the swap, so an event queued after it schedules a new flush.
      self.flushScheduled_ = false;
      if (self.closing_) return G_SOURCE_REMOVE;
      batch.swap(self.events_);
    }
    // Builds window.__dorvaneEvents([[name,args],[name,args]]); the guard makes the script do
    // nothing while the page has no handler installed.
    std::string script = "window.__dorvaneEvents&&window.__dorvaneEvents([";
    for (size_t i = 0; i < batch.size(); ++i) {
      if (i) script.push_back(',');
      script += batch[i];
    }
    script += "]);";
    // No callback is passed, so the script's result is not awaited.
    webkit_web_view_evaluate_javascript(self.view_, script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return G_SOURCE_REMOVE;
  }

  // --- pickers: asked on a call's thread, shown on the main loop ---

  struct PickRequest {
    // Keeps the shell alive until the idle callback runs.
    std::shared_ptr<WindowShell> shell;
    std::shared_ptr<PendingPick> pick;
    std::string title;
    bool folder;
    std::vector<FileFilter> filters;
    std::string startFolder;
    std::string saveName;
  };

  // Called on a call's thread, which blocks here until the chooser answers or close answers empty;
  // the main loop never waits for it.
  std::string pick(std::string_view title, bool folder, const std::vector<FileFilter>& filters,
                   std::string_view saveName = {}) {
    auto pending = std::make_shared<PendingPick>();
    auto answer = pending->answer.get_future();
    {
      std::lock_guard lock(mu_);
      if (closing_) return "";
      picks_.push_back(pending);
    }
    g_idle_add(
        [](gpointer data) -> gboolean {
          std::unique_ptr<PickRequest> req(static_cast<PickRequest*>(data));
          auto shell = req->shell;
          auto pending = req->pick;
          {
            std::lock_guard lock(shell->mu_);
            if (pending->answered) return G_SOURCE_REMOVE;  // the window closed meanwhile
          }
          // Parented to the window, and the chooser is modal over it.
          showNativeChooser(GTK_WINDOW(shell->window_), req->title, req->folder, req->filters,
                            req->startFolder, [shell, pending](std::string path) {
                              std::lock_guard lock(shell->mu_);
                              // close may have answered already, and a promise can be set only
                              // once.
                              if (pending->answered) return;
                              pending->answered = true;
                              pending->answer.set_value(std::move(path));
                              // Removes this entry from picks_ by value.
                              std::erase(shell->picks_, pending);
                            }, req->saveName);
          return G_SOURCE_REMOVE;
        },
        new PickRequest{shared_from_this(), pending, std::string(title), folder, filters,
                        scanRoot(app_), std::string(saveName)});
    return answer.get();
  }

  App& app_;
  Bridge& bridge_;
  const WindowShellOptions options_;
  std::string page_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;

  std::mutex mu_;  // guards everything below
  std::condition_variable callsDone_;
  // Counts calls from onCall's check until the end of their thread.
  int inflight_ = 0;
  bool closing_ = false;
  std::deque<std::string> events_;
  // True from emit's scheduling until flushEvents takes the queue.
  bool flushScheduled_ = false;
  std::vector<std::shared_ptr<PendingPick>> picks_;

  std::mutex logMu_;
};

}  // namespace

// Sets the program name and the portal preference before GTK is initialised; run then uses this
// initialisation on the same thread.
bool windowAvailable() {
  if (!displayNamed()) return false;
  g_set_prgname("dorvane");
  preferPortalChooser();
  return gtk_init_check(nullptr, nullptr);
}

Status runWindowShell(App& app, Bridge& bridge, const WindowShellOptions& options) {
  // make_shared is required because the shell calls shared_from_this.
  auto shell = std::make_shared<WindowShell>(app, bridge, options);
  return shell->run();
}

}  // namespace dorvane
