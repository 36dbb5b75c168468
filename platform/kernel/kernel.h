// Threads, synchronisation and named objects in one include.
#pragma once

#include "platform/kernel/critical_section.h"
#include "platform/kernel/event.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/interlocked.h"
#include "platform/kernel/mutex.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/wait.h"
