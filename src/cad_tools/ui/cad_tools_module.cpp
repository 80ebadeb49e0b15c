#include "cad_tools/ui/cad_tools_module.h"

#include "gui/app_context.h"
#include "gui/command_registry.h"

namespace karvel {

void register_cad_tools(AppContext& context, CommandRegistry& commands) {
  const auto on = [&](const char* id, void (*handler)(AppContext&)) {
    commands.set_handler(QString::fromUtf8(id), [&context, handler] { handler(context); });
  };
  (void)on;
}

}  // namespace karvel
