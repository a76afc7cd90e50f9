/* Small records of the analysis library shared by its modules: the status
 * codes, one equaliser cell and one channel's crossover as the library takes
 * them. */
#ifndef QLY_TYPES_H
#define QLY_TYPES_H

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the analysis library's operations. */
typedef enum qly_status {
    QLY_OK = 0,
    QLY_ERR_EQ_COUNT = -1,    /* invalid cell count */
    QLY_ERR_NO_MEMORY = -2,
    QLY_ERR_ARG = -3,         /* invalid rate, index, range or type */
    QLY_ERR_BUFFER_SIZE = -4,
    QLY_ERR_MIC_COUNT = -5,
    QLY_ERR_SPK_COUNT = -6
} qly_status;

/* One equaliser cell. */
typedef struct qly_eq_cell {
    int type;   /* qly_eq_type, 0..36 */
    float freq; /* Hz */
    float gain; /* dB */
    float qfct; /* Q */
} qly_eq_cell;

/* One channel's crossover. */
typedef struct qly_xover {
    int type;      /* 0 off, 1 Butterworth, 2 Linkwitz-Riley */
    int order;     /* 2..4 */
    float freq;    /* Hz */
    int lp_inv;    /* 1: invert the subwoofer's low pass */
    int f_overlap; /* 1: subwoofer low pass up, main high pass down by 1.5 */
    int lp_off;    /* 1: no low pass on subwoofer channels */
    int hp_off;    /* 1: no high pass on main channels */
} qly_xover;

#ifdef __cplusplus
}
#endif

#endif
