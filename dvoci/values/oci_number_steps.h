// The calculator steps the OCINumber calls share (oci_number_conv.cpp,
// oci_number_ops.cpp, oci_interval.cpp): the tables of arithmetic
// functions and the calls that run one on OCINumbers.  Stands above both
// the number codec (oci_number.h) and the calculator (oci_calc_number.h).
#ifndef OCI_NUMBER_STEPS_H
#define OCI_NUMBER_STEPS_H

#include "values/oci_calc_number.h"
#include "values/oci_number.h"

#ifdef __cplusplus
extern "C" {
#endif

// Slots of two_param_calls and two_param_calcfunc_name.
typedef enum two_params_calcfunc_index {
  OCINumberAddIndex = 0,
  OCINumberDivIndex = 1,
  OCINumberMulIndex = 2,
  OCINumberPowerIndex = 3,
  OCINumberSubIndex = 4,
  OCINumberModIndex = 5,
  OCINumberArcTan2Index = 6,
  OCINumberTwoParamIndexMax = 7
} two_params_calcfunc_index;

// Slots of one_param_calls and one_param_calcfunc_name.
typedef enum one_param_calcfunc_index {
  OCINumberSinIndex = 0,
  OCINumberCosIndex = 1,
  OCINumberTanIndex = 2,
  OCINumberArcSinIndex = 3,
  OCINumberArcCosIndex = 4,
  OCINumberArcTanIndex = 5,
  OCINumberHypSinIndex = 6,
  OCINumberHypCosIndex = 7,
  OCINumberHypTanIndex = 8,
  OCINumberCeilIndex = 9,
  OCINumberExpIndex = 10,
  OCINumberFloorIndex = 11,
  OCINumberLnIndex = 12,
  OCINumberSqrtIndex = 13,
  OCINumberOneParamIndexMax = 14
} one_param_calcfunc_index;

typedef sb4 (*DVCITwoParamCalcFunc)(const DVCICalcNumber *, const DVCICalcNumber *,
                                    DVCICalcNumber *);
typedef sb4 (*DVCIOneParamCalcFunc)(const DVCICalcNumber *, DVCICalcNumber *);

// The calculator functions behind the arithmetic calls and the public call
// names used in their log lines and error texts, slot by slot.
extern const DVCITwoParamCalcFunc two_param_calls[OCINumberTwoParamIndexMax];
extern const char *const two_param_calcfunc_name[OCINumberTwoParamIndexMax];
extern const DVCIOneParamCalcFunc one_param_calls[OCINumberOneParamIndexMax];
extern const char *const one_param_calcfunc_name[OCINumberOneParamIndexMax];

// OCINumberTwoParamMathCall()
//   *result = two_param_calls[index](*number1, *number2) for the call named
//   two_param_calcfunc_name[index].  With division set, a zero number2 is
//   error 22056.  Records 21560 / 22060 for bad arguments and 602 when a
//   calculator step fails.  *result is written only on success.
//   Returns: OCI_SUCCESS, OCI_ERROR, or the failing step's status.
sword OCINumberTwoParamMathCall(struct OCIError *err, const OCINumber *number1,
                                const OCINumber *number2, OCINumber *result, ub4 index,
                                int division);

// OCINumberOneParamMathCall()
//   *result = one_param_calls[index](*number), with the domain checks of
//   the square root, logarithm, arc sine and arc cosine (22060).  An index
//   of OCINumberOneParamIndexMax or more returns OCI_ERROR and records
//   nothing.
sword OCINumberOneParamMathCall(struct OCIError *err, const OCINumber *number, OCINumber *result,
                                ub4 index);

// OCINumberProcessValue()
//   Writes the plain text of *number into the buffer at *text (*length is
//   its size in and the text length out), rounded half up to scale
//   fraction digits unless tm is non-zero or the text has no more fraction
//   digits than that.  *text is left pointing at the text.
//   Returns: 0, or the failing status of getStrFromNumber (nothing changed).
int OCINumberProcessValue(const OCINumber *number, char **text, ub4 *length, ub4 scale, int tm);

// Debugging printers on standard output: "Len=<n>: " and the bytes from
// the length byte through the last byte; "buffer is <text>" with the work
// number's debugging text.
void print_number(const OCINumber *number);
void print_calc_number(const DVCICalcNumber *calc);

#ifdef __cplusplus
}
#endif

#endif
