/*
 * Defines the single state record that the skinned interface's tasks share.
 */
#include "player/skin/SkinState.h"

SkinInterfaceState SkinState;
