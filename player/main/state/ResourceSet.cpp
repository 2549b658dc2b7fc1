/*
 * Holds the one shared record, whose pointers all start null.
 */
#include "player/main/state/ResourceSet.h"

ResourceSet Resources;
