// SPDX-License-Identifier: GPL-2.0-or-later
// The multi-thread suite: the host's threads for splitting one render, and its mutexes.
#pragma once

#include "OfxCore.h"

#define kOfxMultiThreadSuite "OfxMultiThreadSuite"

// Run once on each of `count` threads with its index 0..count-1.
typedef void(OfxThreadFunctionV1)(unsigned int index, unsigned int count, void* argument);

typedef struct OfxMultiThreadSuiteV1 {
  // Runs `function` on `count` threads and returns when all have returned; kOfxStatFailed when
  // the threads could not be started, kOfxStatErrExists when called from within such a thread.
  OfxStatus (*multiThread)(OfxThreadFunctionV1 function, unsigned int count, void* argument);
  OfxStatus (*multiThreadNumCPUs)(unsigned int* count);
  OfxStatus (*multiThreadIndex)(unsigned int* index);
  int (*multiThreadIsSpawnedThread)(void);
  OfxStatus (*mutexCreate)(OfxMutexHandle* mutex, int lock_count);
  OfxStatus (*mutexDestroy)(const OfxMutexHandle mutex);
  OfxStatus (*mutexLock)(const OfxMutexHandle mutex);
  OfxStatus (*mutexUnLock)(const OfxMutexHandle mutex);
  OfxStatus (*mutexTryLock)(const OfxMutexHandle mutex);
} OfxMultiThreadSuiteV1;

#ifdef __cplusplus
static_assert(sizeof(OfxMultiThreadSuiteV1) == 9 * sizeof(void*));
#endif
