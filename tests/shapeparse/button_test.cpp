/*
 * Checks only that the button header compiles when included first.
 */
#include <tagwright/modules/button.h>
#include <gtest/gtest.h>
int main_placeholder;
