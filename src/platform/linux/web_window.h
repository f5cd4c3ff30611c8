// One top-level window showing one of our pages in a WebKit web view.
#pragma once

#include "platform/application.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace kelvo::platform::linux_backend {

class GtkApp;

class WebWindow final : public Window {
 public:
  WebWindow(GtkApp& app, GtkApplication* gtk_app, WebKitWebContext* context, const WindowOptions& options,
            bool automation);
  ~WebWindow() override;

  const std::string& label() const override { return label_; }
  void show() override;
  void hide() override;
  void unminimize() override;
  void minimize() override;
  void show_minimized() override;
  void set_skip_taskbar(bool skip) override;
  void focus() override;
  void set_always_on_top(bool on_top) override;
  void start_dragging() override;
  bool is_visible() const override;
  bool is_always_on_top() const override { return on_top_; }
  bool is_decorated() const override;
  bool is_resizable() const override;
  bool is_focused() const override;
  bool is_minimized() const override;
  bool is_maximized() const override;
  std::string title() const override;
  std::pair<int, int> inner_size() const override;
  std::pair<int, int> outer_position() const override;
  double scale_factor() const override;

  WebKitWebView* web_view() const { return view_; }
  void load(const std::string& url);
  void evaluate(const std::string& script);
  // True when the view shows one of our own pages.
  bool shows_own_page() const;

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);

  GtkApp& app_;
  std::string label_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool on_top_ = false;
  bool focus_on_map_ = true;
  bool minimized_ = false;
  bool maximized_ = false;
};

}  // namespace kelvo::platform::linux_backend
