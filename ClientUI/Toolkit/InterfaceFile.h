#pragma once
// The windows' interface files (GtkBuilder files in the program's "Resources" folder) and the
// elements the code reaches in them by name.

#include "Files/FileLocation.h"

typedef struct _GtkBuilder GtkBuilder;
typedef struct _GObject GObject;

// A new builder with the named file of the folder loaded (the caller owns it); throws ExceptionPL
// naming the file and the toolkit's reason when it cannot be loaded.
GtkBuilder* LoadInterfaceFile(FileLocation const& folder, char const* name);
// The builder's element of that name; throws ExceptionPL naming it when the file has none.
GObject* InterfaceElement(GtkBuilder* builder, char const* name);

template <typename T>
T* InterfaceObject(GtkBuilder* builder, char const* name) {
  return reinterpret_cast<T*>(InterfaceElement(builder, name));
}
