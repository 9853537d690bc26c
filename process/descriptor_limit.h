#pragma once

// The process's open-file limit: each receiver's line (or each simulated receiver's listener and
// client) holds a descriptor, so a program with many takes all the system allows.
namespace process {

// Raises the soft limit of open files to the hard one; gives the limit then in force, or -1 where
// the system sets none that a process can read (Windows, or no limit).
long raise_descriptor_limit();
// Whether the process has no descriptor left to open a file with right now.
bool descriptors_exhausted();

} // namespace process
