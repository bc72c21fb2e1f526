// ClExamFormUi: the controls, notebook pages and main menu of the exam form, built in code.
#pragma once

#include "exam_notebook.h"
#include "radio_group.h"
#include "rotated_label.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>
#include <QWidget>

// The exam form's layout, in the manner of a designer-generated Ui class: setupUi() creates every
// control as a child of the form (the form owns them all; the pointers here only refer to them), sets
// each control's objectName to its member name, its position, texts, items, colours, enabled and
// read-only states, the dynamic property "tag" where the form's rules read one, and the tab order.
// No signal of a control is connected; the form's logic connects what it needs.
//
// Positions are those of the design at 96 pixels per inch, at 100 % zoom: header controls are placed on
// `client` (625 x 425, under the menu bar), page controls on their notebook page or on their group or
// panel. Where a text did not fit the interface font, a control is wider than designed or its caption
// wraps; every control keeps its order and its place in the tab order.
// The habit controls are also reachable by name: form->findChild<QRadioButton*>("ClenchTeethCM").
struct ClExamFormUi
{
    // Builds the whole layout on `form`: caption, font, window buttons (system menu, minimise and
    // maximise), the menu bar, and `client` in `clientArea`, which scrolls it when the window is smaller
    // than the client and centres it when the window is larger. The window is resizable; its first size
    // is the client's plus the menu bar. Call once, on an empty dialog.
    void setupUi(QDialog* form);

    // ---- Window and header --------------------------------------------------------------------------
    QScrollArea* clientArea = nullptr;
    QWidget* client = nullptr;
    QFrame* Bevel5 = nullptr;
    QLabel* Label10 = nullptr;
    QComboBox* ExamType = nullptr;
    QLabel* Label65 = nullptr;
    QFrame* Panel3 = nullptr;
    QLabel* StartDateLb = nullptr;
    QLabel* Label89 = nullptr;
    QFrame* Panel4 = nullptr;
    QLabel* EndDateLb = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QPlainTextEdit* PatMedAlert = nullptr;
    QGroupBox* WellIndexGroup = nullptr;
    QToolButton* WellnessAboutBtn = nullptr;
    QPushButton* CalculateIndex = nullptr;
    QPushButton* ViewIndex = nullptr;
    RotatedLabel* ExamCompletedLb = nullptr;
    RotatedLabel* IndexCompletedLb = nullptr;
    ExamNotebook* ExamTabbedNotebook = nullptr;
    QLabel* Label11 = nullptr;
    QPushButton* TxEditBtn = nullptr;
    QPlainTextEdit* TxNotesMemo = nullptr;

    // ---- The eight Considered boxes (dynamic property "tag" = page number) ----------------------------
    QCheckBox* PainChk = nullptr;
    QCheckBox* OrlPathChk = nullptr;
    QCheckBox* HabitsChk = nullptr;
    QCheckBox* TMDChk = nullptr;
    QCheckBox* CosmeticChk = nullptr;
    QCheckBox* OcclusionChk = nullptr;
    QCheckBox* RestrtvChk = nullptr;
    QCheckBox* PerioChk = nullptr;

    // ---- Page 0 "Pain" ------------------------------------------------------------------------------
    QComboBox* MaxAntDen = nullptr;
    QComboBox* MaxPosDen = nullptr;
    QComboBox* ManAntDen = nullptr;
    QComboBox* ManPosDen = nullptr;
    QComboBox* MaxAntMuc = nullptr;
    QComboBox* MaxPosMuc = nullptr;
    QComboBox* ManAntMuc = nullptr;
    QComboBox* ManPosMuc = nullptr;
    QComboBox* MaxAntMyo = nullptr;
    QComboBox* MaxPosMyo = nullptr;
    QComboBox* ManAntMyo = nullptr;
    QComboBox* ManPosMyo = nullptr;

    // ---- Page 1 "Oral Path" -------------------------------------------------------------------------
    QFrame* Panel1 = nullptr;
    QCheckBox* OPDevlmpnt = nullptr;
    QCheckBox* OPDevlBpsy = nullptr;
    QComboBox* OPDevlMrbd = nullptr;
    QCheckBox* OPSystemic = nullptr;
    QCheckBox* OPSystBpsy = nullptr;
    QComboBox* OPSystMrbd = nullptr;
    QCheckBox* OPSurface = nullptr;
    QCheckBox* OPSurfBpsy = nullptr;
    QComboBox* OPSurfMrbd = nullptr;
    QCheckBox* OPDeep = nullptr;
    QCheckBox* OPDeepBpsy = nullptr;
    QComboBox* OPDeepMrbd = nullptr;
    QCheckBox* OPToothRel = nullptr;
    QFrame* Panel7 = nullptr;
    QLineEdit* OPUnerupt = nullptr;
    QLineEdit* OPUnerup3M = nullptr;

    // ---- Page 2 "Habits": each row is row name + NoCM / PforCM / CM / Note -------------------------
    QFrame* Panel8 = nullptr;
    QGroupBox* IntraGroupBox = nullptr;
    QGroupBox* ExtraGroupBox = nullptr;
    QRadioButton* ClenchTeethNoCM = nullptr;
    QRadioButton* ClenchTeethPforCM = nullptr;
    QRadioButton* ClenchTeethCM = nullptr;
    QLineEdit* ClenchTeethNote = nullptr;
    QRadioButton* BiteCheekNoCM = nullptr;
    QRadioButton* BiteCheekPforCM = nullptr;
    QRadioButton* BiteCheekCM = nullptr;
    QLineEdit* BiteCheekNote = nullptr;
    QRadioButton* TongueThrustNoCM = nullptr;
    QRadioButton* TongueThrustPforCM = nullptr;
    QRadioButton* TongueThrustCM = nullptr;
    QLineEdit* TongueThrustNote = nullptr;
    QRadioButton* MouthBreatherNoCM = nullptr;
    QRadioButton* MouthBreatherPforCM = nullptr;
    QRadioButton* MouthBreatherCM = nullptr;
    QLineEdit* MouthBreatherNote = nullptr;
    QRadioButton* BulemiaAnorexiaNoCM = nullptr;
    QRadioButton* BulemiaAnorexiaPforCM = nullptr;
    QRadioButton* BulemiaAnorexiaCM = nullptr;
    QLineEdit* BulemiaAnorexiaNote = nullptr;
    QRadioButton* IntramuralOtherNoCM = nullptr;
    QRadioButton* IntramuralOtherPforCM = nullptr;
    QRadioButton* IntramuralOtherCM = nullptr;
    QLineEdit* IntramuralOtherNote = nullptr;
    QRadioButton* CigarNoCM = nullptr;
    QRadioButton* CigarPforCM = nullptr;
    QRadioButton* CigarCM = nullptr;
    QLineEdit* CigarNote = nullptr;
    QRadioButton* PipeNoCM = nullptr;
    QRadioButton* PipePforCM = nullptr;
    QRadioButton* PipeCM = nullptr;
    QLineEdit* PipeNote = nullptr;
    QRadioButton* BiteNailsNoCM = nullptr;
    QRadioButton* BiteNailsPforCM = nullptr;
    QRadioButton* BiteNailsCM = nullptr;
    QLineEdit* BiteNailsNote = nullptr;
    QRadioButton* SmklessTobaccoNoCM = nullptr;
    QRadioButton* SmklessTobaccoPforCM = nullptr;
    QRadioButton* SmklessTobaccoCM = nullptr;
    QLineEdit* SmklessTobaccoNote = nullptr;
    QRadioButton* ThumbFingerNoCM = nullptr;
    QRadioButton* ThumbFingerPforCM = nullptr;
    QRadioButton* ThumbFingerCM = nullptr;
    QLineEdit* ThumbFingerNote = nullptr;
    QRadioButton* ToothpickStimNoCM = nullptr;
    QRadioButton* ToothpickStimPforCM = nullptr;
    QRadioButton* ToothpickStimCM = nullptr;
    QLineEdit* ToothpickStimNote = nullptr;
    QRadioButton* ChewGumNoCM = nullptr;
    QRadioButton* ChewGumPforCM = nullptr;
    QRadioButton* ChewGumCM = nullptr;
    QLineEdit* ChewGumNote = nullptr;
    QRadioButton* ExtramuralOtherNoCM = nullptr;
    QRadioButton* ExtramuralOtherPforCM = nullptr;
    QRadioButton* ExtramuralOtherCM = nullptr;
    QLineEdit* ExtramuralOtherNote = nullptr;

    // ---- Page 3 "TMD" -------------------------------------------------------------------------------
    RadioGroup* TMDDiagnosis = nullptr;
    QPlainTextEdit* TMDSymptomsMemo = nullptr;

    // ---- Page 4 "Cosmetic": column prefix MaxA / MaxP / ManA / ManP + row suffix --------------------
    QFrame* Panel6 = nullptr;
    QCheckBox* MaxAMorph = nullptr;
    QCheckBox* MaxPMorph = nullptr;
    QCheckBox* ManAMorph = nullptr;
    QCheckBox* ManPMorph = nullptr;
    QCheckBox* MaxAMalign = nullptr;
    QCheckBox* MaxPMalign = nullptr;
    QCheckBox* ManAMalign = nullptr;
    QCheckBox* ManPMalign = nullptr;
    QCheckBox* MaxADiast = nullptr;
    QCheckBox* MaxPDiast = nullptr;
    QCheckBox* ManADiast = nullptr;
    QCheckBox* ManPDiast = nullptr;
    QCheckBox* MaxAMTeeth = nullptr;
    QCheckBox* MaxPMTeeth = nullptr;
    QCheckBox* ManAMTeeth = nullptr;
    QCheckBox* ManPMTeeth = nullptr;
    QCheckBox* MaxAFTeeth = nullptr;
    QCheckBox* MaxPFTeeth = nullptr;
    QCheckBox* ManAFTeeth = nullptr;
    QCheckBox* ManPFTeeth = nullptr;
    QCheckBox* MaxAUnrest = nullptr;
    QCheckBox* MaxPUnrest = nullptr;
    QCheckBox* ManAUnrest = nullptr;
    QCheckBox* ManPUnrest = nullptr;
    QComboBox* MaxAStains = nullptr;
    QComboBox* MaxPStains = nullptr;
    QComboBox* ManAStains = nullptr;
    QComboBox* ManPStains = nullptr;
    QFrame* Panel5 = nullptr;
    QComboBox* SofTisAber = nullptr;
    QComboBox* SkeltlAber = nullptr;
    QLineEdit* SofTisAberLoc = nullptr;
    QLineEdit* SkeltlAberLoc = nullptr;

    // ---- Page 5 "Occl." -----------------------------------------------------------------------------
    RadioGroup* ClassifGrp = nullptr;
    QComboBox* CrossbiteCombo = nullptr;
    QComboBox* ArchLengthCombo = nullptr;
    QCheckBox* SpacingChk = nullptr;
    QCheckBox* CrowdingChk = nullptr;
    QFrame* OverbitePanel = nullptr;
    QSpinBox* OverbiteSpin = nullptr;
    QLabel* ImageOverbiteTop = nullptr;
    QLabel* ImageOverbiteBot = nullptr;
    QLabel* ImageOverbiteLeft = nullptr;
    QLabel* ImageOverbiteRight = nullptr;
    QFrame* OverjetPanel = nullptr;
    QSpinBox* OverjetSpin = nullptr;
    QLabel* ImageOverjetTop = nullptr;
    QLabel* ImageOverjetBottom = nullptr;
    QFrame* PerceivedPanel = nullptr;
    QComboBox* MalFuncPat = nullptr;
    QComboBox* MalFuncPro = nullptr;
    QComboBox* MalAestPat = nullptr;
    QComboBox* MalAestPro = nullptr;

    // ---- Page 6 "Restor." (every count edit disabled, grey, text "0") --------------------------------
    QGroupBox* CariesGroup = nullptr;
    QLineEdit* SurfCaries = nullptr;
    QLineEdit* DDCCaries = nullptr;
    QLineEdit* SurfRCARst = nullptr;
    QGroupBox* RestGroup = nullptr;
    QLineEdit* TotFracRst = nullptr;
    QLineEdit* FractINRst = nullptr;
    QLineEdit* RstOPMrgInt = nullptr;
    QGroupBox* OtherRestGroup = nullptr;
    QLineEdit* Periapcles = nullptr;
    QLineEdit* OpenCntact = nullptr;
    QLineEdit* NonFuncRst = nullptr;
    QCheckBox* ZeroChk = nullptr;
    QGroupBox* PremLossGroup = nullptr;
    QLineEdit* MaxAntPLT1 = nullptr;
    QLineEdit* MaxPstPLT1 = nullptr;
    QLineEdit* MaxAntPGT1 = nullptr;
    QLineEdit* MaxPstPGT1 = nullptr;
    QLineEdit* ManAntPLT1 = nullptr;
    QLineEdit* ManPstPLT1 = nullptr;
    QLineEdit* ManAntPGT1 = nullptr;
    QLineEdit* ManPstPGT1 = nullptr;
    QGroupBox* MissTeethGroup = nullptr;
    QLineEdit* MaxAntMLT1 = nullptr;
    QLineEdit* MaxPstMLT1 = nullptr;
    QLineEdit* MaxAntMGT1 = nullptr;
    QLineEdit* MaxPstMGT1 = nullptr;
    QLineEdit* ManAntMLT1 = nullptr;
    QLineEdit* ManPstMLT1 = nullptr;
    QLineEdit* ManAntMGT1 = nullptr;
    QLineEdit* ManPstMGT1 = nullptr;

    // ---- Page 7 "Perio" -----------------------------------------------------------------------------
    QLabel* Label66 = nullptr;
    QLabel* FullPerioLabel = nullptr;
    QLabel* PerioDateLabel = nullptr;
    QGroupBox* PlaqueGroup = nullptr;
    QCheckBox* PlqMaxRQd = nullptr;
    QCheckBox* PlqMaxLQd = nullptr;
    QCheckBox* PlqManRQd = nullptr;
    QCheckBox* PlqManLQd = nullptr;
    QComboBox* PlaqueStatus = nullptr;
    QGroupBox* BoneLossGroup = nullptr;
    QComboBox* BLosMaxRQd = nullptr;
    QComboBox* BLosMaxLQd = nullptr;
    QComboBox* BLosManRQd = nullptr;
    QComboBox* BLosManLQd = nullptr;
    QGroupBox* MobilityGroup = nullptr;
    QLineEdit* TotC1Mblty = nullptr; // tag 32, at most 2 characters
    QLineEdit* TotC2Mblty = nullptr;
    QLineEdit* TotC3Mblty = nullptr;
    QLineEdit* TotC4Mblty = nullptr;
    QGroupBox* PocketDepthGroup = nullptr;
    QLineEdit* PcktDepth = nullptr; // tag 999, at most 3 characters
    QComboBox* PckDepth4Status = nullptr;
    QGroupBox* OtherPerioGroup = nullptr;
    QLineEdit* TotalBleed = nullptr; // tag 32, at most 2 characters
    QLineEdit* TotLosGva = nullptr;  // tag 32, at most 2 characters

    // ---- Main menu ----------------------------------------------------------------------------------
    QMenuBar* MainMenu1 = nullptr;
    QMenu* File1 = nullptr;
    QAction* NewExam1 = nullptr;
    QAction* NewPrevMItem = nullptr;
    QAction* LoadExam1 = nullptr;     // Ctrl+O
    QAction* SaveExamMItem = nullptr; // Ctrl+S
    QAction* N3 = nullptr;
    QAction* DeleteMItem = nullptr;
    QAction* N2 = nullptr;
    QAction* VeiwEditNotesMItem = nullptr;
    QAction* PrintExamRecMItem = nullptr; // Ctrl+P
    QAction* SetupPrinterMItem = nullptr;
    QAction* N4 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* RefreshPulldownMItem = nullptr;
    QAction* ChangeTodayMItem = nullptr;
    QAction* RefreshMItem = nullptr;
    QMenu* PerscriptionsMItem = nullptr; // never shown: its menuAction() is invisible
    QAction* ProviderMItem = nullptr;    // a command directly on the menu bar
    QMenu* Options1 = nullptr;
    QAction* StartupNewMItem = nullptr;     // checkable; exclusive with StartupNewPrevMItem; checked
    QAction* StartupNewPrevMItem = nullptr; // checkable
    QAction* N5 = nullptr;
    QAction* ADACodesMItem = nullptr;
    QAction* N6 = nullptr;
    QMenu* ZoomMItem = nullptr;      // "&Zoom": the size of the form and its dialogs
    QAction* ZoomInMItem = nullptr;  // Ctrl++ (and Ctrl+=, the same key without Shift)
    QAction* ZoomOutMItem = nullptr; // Ctrl+-
    QAction* N7 = nullptr;
    QList<QAction*> ZoomLevelMItems; // one checkable, exclusive item per zoom level, data = percent;
                                     // 100 % (Ctrl+0) checked in the layout
    QMenu* Help1 = nullptr;
    QAction* Contents1 = nullptr;
    QAction* N1 = nullptr;
    QAction* ClAboutMItem = nullptr;
};
