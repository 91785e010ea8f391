// The GTK 3 + WebKitGTK 4.1 window. Built only when WebKitGTK is found.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <future>
#include <mutex>

#include "log.hpp"
#include "shell/window.hpp"
#include "shell/window_state.hpp"

namespace tovra::shell {
namespace {

constexpr std::string_view kTarget = "tovra::shell::gtk";

class GtkWindowHost final : public WindowHost {
 public:
  explicit GtkWindowHost(WindowConfig config) : config_(std::move(config)) {}

  // The state is kept however the app ends (window closed, SIGTERM, restart).
  ~GtkWindowHost() override {
    if (!window_) return;
    save_state();
    gtk_widget_destroy(window_);
  }

  bool create() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), kMainWindowTitle);
    gtk_window_set_role(GTK_WINDOW(window_), kMainWindowLabel);
    gtk_widget_set_name(window_, kMainWindowLabel);
    GdkGeometry hints{};
    hints.min_width = kMainWindowMinWidth;
    hints.min_height = kMainWindowMinHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);

    auto saved = load_window_state(config_.state_file, kMainWindowLabel);
    state_ = saved.value_or(WindowState{});
    gtk_window_set_default_size(GTK_WINDOW(window_), state_.width, state_.height);
    if (saved && saved->x && saved->y) gtk_window_move(GTK_WINDOW(window_), *saved->x, *saved->y);
    gtk_window_set_decorated(GTK_WINDOW(window_), state_.decorated);
    if (state_.maximized) gtk_window_maximize(GTK_WINDOW(window_));
    if (state_.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window_));

    // A private, non-persistent context: the page keeps nothing outside the app.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    g_object_unref(context);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
    gtk_widget_show_all(window_);
    return true;
  }

  void load(const std::string& url) override {
    // "http://127.0.0.1:<port>" of "http://127.0.0.1:<port>/?token=..."
    size_t path = url.find('/', url.find("://") + 3);
    origin_ = url.substr(0, path);
    webkit_web_view_load_uri(view_, url.c_str());
  }

  void run_loop() override {
    if (!quit_requested_) gtk_main();
  }

  void quit() override {
    quit_requested_ = true;
    g_idle_add(
        +[](gpointer) -> gboolean {
          if (gtk_main_level() > 0) gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }

  void focus() override {
    g_idle_add(
        +[](gpointer self) -> gboolean {
          auto* host = static_cast<GtkWindowHost*>(self);
          if (host->window_) {
            gtk_widget_show(host->window_);
            gtk_window_present(GTK_WINDOW(host->window_));
          }
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void fit_to_work_area() override {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkWindow* gdk_window = gtk_widget_get_window(window_);
    GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) return;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    gtk_window_move(GTK_WINDOW(window_), area.x, area.y);
    gtk_window_resize(GTK_WINDOW(window_), area.width, area.height);
  }

  std::optional<std::filesystem::path> choose_path(const ChooseRequest& request) override {
    struct Job {
      GtkWindowHost* host;
      ChooseRequest request;
      std::promise<std::optional<std::filesystem::path>> answer;
    };
    auto run = +[](gpointer data) -> gboolean {
      auto* job = static_cast<Job*>(data);
      GtkFileChooserAction action = job->request.folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                    : job->request.save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                                        : GTK_FILE_CHOOSER_ACTION_OPEN;
      GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
          job->request.title.c_str(), job->host->window_ ? GTK_WINDOW(job->host->window_) : nullptr, action, nullptr,
          nullptr);
      gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), job->request.save);
      std::optional<std::filesystem::path> chosen;
      if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
          chosen = std::filesystem::path(name);
          g_free(name);
        }
      }
      g_object_unref(dialog);
      job->answer.set_value(std::move(chosen));
      return G_SOURCE_REMOVE;
    };
    Job job{this, request, {}};
    auto answer = job.answer.get_future();
    if (g_main_context_is_owner(g_main_context_default()))
      run(&job);
    else
      g_main_context_invoke(nullptr, run, &job);
    return answer.get();
  }

 private:
  void save_state() {
    state_.visible = gtk_widget_get_visible(window_);
    state_.decorated = gtk_window_get_decorated(GTK_WINDOW(window_));
    if (auto saved = save_window_state(config_.state_file, kMainWindowLabel, state_); !saved)
      log::warn(kTarget, "window state not saved: " + saved.error().display());
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* host = static_cast<GtkWindowHost*>(self);
    if (host->config_.on_close) host->config_.on_close();
    host->quit();
    return TRUE;  // the loop ends first; the window goes with the host
  }

  static gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer self) {
    auto* host = static_cast<GtkWindowHost*>(self);
    if (!host->state_.maximized && !host->state_.fullscreen) {
      int w = 0, h = 0, x = 0, y = 0;
      gtk_window_get_size(GTK_WINDOW(widget), &w, &h);
      gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
      host->state_.width = w;
      host->state_.height = h;
      host->state_.x = x;
      host->state_.y = y;
    }
    return FALSE;
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    auto* host = static_cast<GtkWindowHost*>(self);
    host->state_.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    host->state_.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
  }

  // The window shows this app's page and nothing else: navigation elsewhere is refused.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
    auto* host = static_cast<GtkWindowHost*>(self);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view target = uri ? uri : "";
    const std::string& origin = host->origin_;
    bool own = !origin.empty() && target.starts_with(origin) && (target.size() == origin.size() || target[origin.size()] == '/' ||
                                              target[origin.size()] == '?' || target[origin.size()] == '#');
    if (!own) {
      log::warn(kTarget, "window navigation refused");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  WindowConfig config_;
  std::string origin_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WindowState state_;
  std::atomic<bool> quit_requested_{false};
};

}  // namespace

std::unique_ptr<WindowHost> open_window(const WindowConfig& config) {
  if (!display_present()) return nullptr;
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = gtk_init_check(nullptr, nullptr); });
  if (!ready) return nullptr;
  auto host = std::make_unique<GtkWindowHost>(config);
  if (!host->create()) return nullptr;
  return host;
}

}  // namespace tovra::shell
