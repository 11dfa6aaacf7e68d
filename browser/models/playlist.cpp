#include "browser/models/playlist.h"
