#pragma once
// The symbols subsystem's commands: the seventeen area entries and the four
// relief entries of the Symbols menu, and their canvas tools.
#include "core/area_kinds.h"

namespace karvel {

class AppContext;
class CommandRegistry;

void register_symbols(AppContext& context, CommandRegistry& commands);

// The menu handler of an area kind: with a project open, shows the kind's
// prompt, starts its outline tool and records itself for Repeat.
void start_area_symbol(AppContext& ctx, AreaKind kind);
// The menu handler of a relief kind: with a project open, starts its capture
// tool (which shows its own prompt) and records itself for Repeat.
void start_relief_symbol(AppContext& ctx, ReliefKind kind);

}  // namespace karvel
