#pragma once
// Whether a site's file list is still vouched for by a (possibly changed) action-site masthead:
// the masthead must verify as an enterprise or action-site masthead, and the list must verify
// against the keys that signed it. Start-up asks this before it keeps a site's content under a
// new masthead.

class FileLocation;

// True when the list verifies. When it verified only after the default signature algorithms
// were brought back, the client log says so ("Action site masthead changed - using default
// signature algorithms"). Never throws: every failure is the answer false.
bool ValidFileList(FileLocation const& masthead, FileLocation const& fileList);
