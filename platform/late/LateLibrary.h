// Shared libraries mapped at their first use rather than at the program's
// start. Mapping and relocating a library costs the start several
// milliseconds, and most of them serve only some files (a decoder's
// library), some streams (TLS) or some actions (macros, drawn text, a
// resampled rate); a headless start that only serves its port needs none.
//
// A user lists the functions it calls in an X-macro and keeps one table:
//
//   #define FOO_FUNCTIONS(X) X(foo_open) X(foo_close)
//   struct FooFunctions { FOO_FUNCTIONS(TARNVALE_LATE_MEMBER) };
//   const FooFunctions *LoadFoo() noexcept
//   {
//       return late::Load<FooFunctions>("libfoo.so.1", [](void *handle, FooFunctions &t) {
//           bool ok = true;
//           FOO_FUNCTIONS(TARNVALE_LATE_LOOKUP)
//           return ok;
//       });
//   }
//
// Each table is filled once, by whichever thread asks first, and kept for
// the run as a linked library would be. Null when the library is missing or
// lacks one of the functions: the caller then fails as when the library's
// own open fails.
#pragma once

namespace late {

// dlopen (RTLD_NOW | RTLD_LOCAL) and dlsym, null on failure; Close undoes an
// Open whose table could not be filled.
[[nodiscard]] void *Open(const char *soname) noexcept;
[[nodiscard]] void *Symbol(void *handle, const char *name) noexcept;
void Close(void *handle) noexcept;

template <class Function>
bool Find(void *handle, const char *name, Function &slot) noexcept
{
    slot = reinterpret_cast<Function>(Symbol(handle, name));
    return slot != nullptr;
}

// The table of Table's type, filled at the first call; all or nothing.
template <class Table, class Fill>
const Table *Load(const char *soname, Fill fill) noexcept
{
    static const Table *const table = [&]() -> const Table * {
        void *handle = Open(soname);
        if (handle == nullptr)
            return nullptr;
        static Table filled;
        if (!fill(handle, filled)) {
            Close(handle);
            return nullptr;
        }
        return &filled;
    }();
    return table;
}

} // namespace late

#define TARNVALE_LATE_MEMBER(name) decltype(&::name) name = nullptr;
#define TARNVALE_LATE_LOOKUP(name) ok = ok && late::Find(handle, #name, t.name);
