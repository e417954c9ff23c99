// SPDX-License-Identifier: GPL-2.0-or-later
// The calling convention and export macros of the host effect API, stated once for every record
// and callback. Records use the platform's natural alignment; each header pins its 64-bit layout.
#pragma once

// x86-64 Windows and Linux each have one C calling convention, so the API needs no annotation.
#define PF_CALL

#ifdef __cplusplus
#define PF_EXTERN_C extern "C"
#else
#define PF_EXTERN_C
#endif

// Marks one of the module's entry points: C linkage, undecorated, visible outside the module.
#if defined(_WIN32)
#define PF_EXPORT PF_EXTERN_C __declspec(dllexport)
#else
#define PF_EXPORT PF_EXTERN_C __attribute__((visibility("default")))
#endif
