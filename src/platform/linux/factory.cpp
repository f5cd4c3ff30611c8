#include "platform/linux/factory.h"

#include "platform/linux/gtk_app.h"

namespace kelvo::platform {

int run_application(AppContext context, Hooks hooks, int argc, char** argv, bool automation) {
  linux_backend::GtkApp app(std::move(context), std::move(hooks), automation);
  return app.run(argc, argv);
}

}  // namespace kelvo::platform
