#pragma once
// The engine's built-in types register their phrases from static objects in their own source
// files, which nothing else needs to reference. The static linker would drop such files from a
// program, and their phrases with them; the global engine context references this function so
// that every built-in type's file is part of any program that evaluates relevance.
void LinkBuiltInTypes();
