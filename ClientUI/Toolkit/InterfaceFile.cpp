/*
 * Loads GtkBuilder files and finds their elements, turning the toolkit's failure results into
 * ExceptionPL.
 */
#include "ClientUI/Toolkit/InterfaceFile.h"

#include <gtk/gtk.h>

#include <string>

#include "Core/ExceptionPL.h"
#include "Files/FileName.h"

GtkBuilder* LoadInterfaceFile(FileLocation const& folder, char const* name) {
  std::string const path(AsStringView(folder.Child(FileName(UTF8Ref(name))).Path()));
  GtkBuilder* const builder = gtk_builder_new();
  GError* error = nullptr;
  if (gtk_builder_add_from_file(builder, path.c_str(), &error) != 0) return builder;
  // The reason is copied before the error that owns it is freed; the builder is released here too,
  // since after the throw no caller holds it.
  std::string const reason = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  g_object_unref(builder);
  throw ExceptionPL("The interface file \"" + path + "\" cannot be loaded: " + reason);
}

GObject* InterfaceElement(GtkBuilder* builder, char const* name) {
  GObject* const object = gtk_builder_get_object(builder, name);
  if (object == nullptr) throw ExceptionPL(std::string("The interface file has no element named \"") + name + "\".");
  return object;
}
