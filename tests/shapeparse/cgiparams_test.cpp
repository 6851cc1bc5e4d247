/*
 * Checks only that the cgiparams header compiles when included first.
 */
#include <tagwright/modules/cgiparams.h>
#include <gtest/gtest.h>
int main_placeholder2;
