#pragma once
// The html concatenation aggregates register from their source file alone; this anchor keeps
// that file in every program that links the engine.
void LinkHTMLConcatenation();
