// plghost's exit codes.
#ifndef HOST_PLGHOST_EXIT_CODES_H
#define HOST_PLGHOST_EXIT_CODES_H

enum ExitCode {
    kExitSuccess = 0,
    kExitFileError = 1,  // a file could not be handled: "plghost: FILE: reason"
    kExitUsage = 2,
};

#endif
