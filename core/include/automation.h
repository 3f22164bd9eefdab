// Everything a plug-in uses from the automation core.
#pragma once

#include "arithmetic.h"
#include "clipboard.h"
#include "cursor.h"
#include "desktop.h"
#include "entry.h"
#include "input.h"
#include "text.h"
#include "windows.h"
