#pragma once
// The last-resort report of a failure that no handler caught: logged as
// "[UNCAUGHT] {report}" and shown as "Необработанная ошибка: {message}".
#include <exception>
#include <functional>

namespace karvel {

class Prompts;

void report_uncaught_failure(const std::exception* e, Prompts& prompts);

// Runs `fn`, reporting any failure as uncaught instead of letting it leave a
// slot or event handler.
void guarded(const std::function<void()>& fn, Prompts& prompts);

}  // namespace karvel
