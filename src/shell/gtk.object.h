#pragma once
// The one owner of a GObject reference: released with g_object_unref when the
// handle goes away, so no path out of a function forgets it.
#include <glib-object.h>

#include <memory>

namespace vantro::shell {

struct GObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};

// Holds a reference the caller owns: a new object, or one taken with g_object_ref.
template <class T>
using g_object_ptr = std::unique_ptr<T, GObjectUnref>;

}  // namespace vantro::shell
